#pragma once
// What the event routes share: each topic's payload as JSON text and the
// build fingerprint of the overlay stream. For route files only.
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "server/features.h"
#include "store/store.h"
#include "webfs/webfs.h"

namespace quarro::server {

// The match snapshot as JSON text. Every subscriber gets the same snapshot
// object for a change, so it is encoded once for all of them.
std::string encodeLive(const store::SnapshotPtr& snap);
// The "disk" topic: {"writeError": why the last write of match.json failed, or ""}.
std::string encodeDisk(const std::string& writeError);
base::Json toJson(const OBSStatus& s);
std::string encodeOBS(const OBSStatus& s);

// 16 lower-case hexadecimal digits of the SHA-256 of every built-in page
// file's path ("web/" and its name) followed by its bytes, in the order of a
// walk of the folder. Computed once per process.
std::string buildHash();

std::string buildHashOf(std::span<const webfs::File> files);

}  // namespace quarro::server
