/*
 * Holds the table of hotkeys and works out which key each one has. HotkeyRows is the centre: it
 * keeps the rows the sport offers and lays the overrides over the defaults, and ResolveKeys and
 * CheckKeys both build on it. A key can be in one of three states: not overridden, overridden with
 * another key, or overridden with an empty string, which unbinds it.
 */
#include "dock/hotkeys.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "appsettings/settings.h"

namespace quarro::dock {

namespace {

// The columns end with the dock, the node id pressed and the feature needed. The row id and node
// id can differ: "clock" presses "clocktoggle". Defaults may repeat only between rows that no
// sport offers together, as "1" does for serve0 and yellow, since CheckKeys compares the offered
// rows.
constexpr HotkeyDef kTable[] = {
    {"point0", "Cộng điểm đội A", "Cộng điểm", "A", "score", "point0", ""},
    {"point1", "Cộng điểm đội B", "Cộng điểm", "B", "score", "point1", ""},
    {"undo", "Hoàn tác", "Cộng điểm", "Z", "score", "undo", ""},
    {"serve0", "Giao bóng cho đội A", "Cộng điểm", "1", "score", "serve0", "serve"},
    {"serve1", "Giao bóng cho đội B", "Cộng điểm", "2", "score", "serve1", "serve"},
    {"clock", "Chạy / dừng đồng hồ", "Cộng điểm", "C", "score", "clocktoggle", "clock"},
    {"yellow", "Thẻ vàng", "Cộng điểm", "1", "score", "yellow", "cards"},
    {"red", "Thẻ đỏ", "Cộng điểm", "2", "score", "red", "cards"},
    {"sub", "Thay người", "Cộng điểm", "3", "score", "sub", "cards"},
    {"period", "Sang hiệp tiếp theo", "Cộng điểm", "P", "score", "period-next", "periods"},
    {"replay", "Replay (bấm lần nữa để dừng)", "Điều khiển Overlay", "R", "broadcast", "replay-press", ""},
    {"scoreboard", "Bật / tắt bảng điểm", "Điều khiển Overlay", "S", "broadcast", "scoreboard", ""},
    {"teambar", "Bật / tắt tên 2 đội", "Điều khiển Overlay", "T", "broadcast", "teambar", ""},
    {"timeout", "Timeout", "Điều khiển Overlay", "O", "broadcast", "timeout", "timeouts"},
    {"serveclock", "Đồng hồ giao bóng 10 giây (chạy / dừng)", "Điều khiển Overlay", "G", "broadcast", "serveclock",
     "serveclock"},
    {"standby", "Màn chờ", "Điều khiển Overlay", "M", "broadcast", "standby", ""},
    {"summary", "Tổng kết", "Điều khiển Overlay", "K", "broadcast", "summary", ""},
    {"intro", "Giới thiệu", "Điều khiển Overlay", "I", "broadcast", "intro", ""},
    {"lineup0", "Đồ họa đội hình đội A", "Điều khiển Overlay", "L", "broadcast", "lineup0", "lineup"},
    {"lineup1", "Đồ họa đội hình đội B", "Điều khiển Overlay", "N", "broadcast", "lineup1", "lineup"},
    {"banner", "QC thường", "Điều khiển Overlay", "Q", "broadcast", "banner", ""},
    {"video", "Video QC", "Điều khiển Overlay", "V", "broadcast", "video", ""},
    {"ticker", "Chữ chạy", "Điều khiển Overlay", "", "broadcast", "ticker", ""},
};

}  // namespace

std::span<const HotkeyDef> HotkeyTable() { return kTable; }

bool Offers(const sport::Info& info, const HotkeyDef& def) {
  if (def.Needs.empty()) return true;
  return std::find(info.features.begin(), info.features.end(), def.Needs) != info.features.end();
}

std::vector<HotkeyRow> HotkeyRows(const Overrides* overrides, const sport::Info& info) {
  std::vector<HotkeyRow> rows;
  for (const auto& def : kTable) {
    if (!Offers(info, def)) continue;
    HotkeyRow row{def, std::string(def.defaultKey)};
    if (overrides) {
      // An empty override replaces the default too, leaving the row in the list without a key.
      // Overrides for ids not offered are ignored.
      if (auto it = overrides->find(std::string(def.id)); it != overrides->end()) row.key = it->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::map<std::string, std::string> ResolveKeys(const Overrides* overrides, const sport::Info& info) {
  std::map<std::string, std::string> out;
  for (auto& row : HotkeyRows(overrides, info))
    if (!row.key.empty()) out[std::string(row.def.id)] = row.key;
  return out;
}

// Copies byte by byte except for the word Space, so "Ctrl+Space" becomes "Ctrl+␣".
std::string KeyLabel(std::string_view key) {
  std::string out;
  constexpr std::string_view kSpace = "Space";
  while (!key.empty()) {
    if (key.substr(0, kSpace.size()) == kSpace) {
      out += "␣";
      key.remove_prefix(kSpace.size());
    } else {
      out += key.front();
      key.remove_prefix(1);
    }
  }
  return out;
}

// Returns the message for the operator, or an empty string when the change is acceptable. It works
// on a copy and saves nothing.
std::string CheckKeys(const std::optional<Overrides>& saved,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& change, bool reset,
                      const sport::Info& info) {
  std::set<std::string, std::less<>> offered;
  for (auto& row : HotkeyRows(nullptr, info)) offered.emplace(row.def.id);
  Overrides keys;
  // A reset drops the saved overrides first, so the change is then applied to the defaults.
  if (!reset && saved) keys = *saved;
  for (auto& [id, key] : change) {
    if (!offered.count(id)) return "Thao tác phím tắt không hợp lệ.";
    // An empty key skips the validity test because it means unbound; no key at all erases the
    // override and brings the default back.
    if (key && !key->empty() && !appsettings::ValidKey(*key))
      return "Phím này không dùng được. Chỉ nhận chữ, số, F1-F12, Space, có thể kèm Ctrl/Alt/Shift.";
    if (key) {
      keys[id] = *key;
    } else {
      keys.erase(id);
    }
  }
  std::map<std::string, std::string> labelOf;  // key -> label of the first row that has it
  // Duplicates are looked for only after the whole change is applied, so swapping A and B between
  // point0 and point1 passes. Giving point1 "A" alone fails, because point0 still has it by
  // default.
  for (auto& row : HotkeyRows(&keys, info)) {
    if (row.key.empty()) continue;
    auto [it, fresh] = labelOf.emplace(row.key, std::string(row.def.label));
    if (!fresh)
      return fmt::format("Phím {} đang dùng cho \"{}\" và \"{}\". Mỗi phím chỉ gán cho một thao tác.", row.key,
                         it->second, row.def.label);
  }
  return {};
}

}  // namespace quarro::dock
