/*
 * Builds Qt widgets from a JSON tree and keeps them up to date. renderView compares the
 * structureKey of the new tree with that of the built one: on a match it only writes values,
 * otherwise it drops the old widgets and maps and runs buildNodeWidget. applyNodeValues then fills
 * the widgets through their ids and stores the button actions, select options and clock data that
 * later clicks and ticks read. Clicks look their action up by id and leave through the act signal,
 * while tickClocks rewrites the clock texts using the stored offset to server time.
 */
#include "renderer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>

#include "client.h"
#include "fit_widgets.h"

namespace quarro {

namespace {

// Containers deeper than this are made empty, so a runaway tree cannot
// exhaust the stack or the screen.
constexpr int maxDepth = 8;
thread_local int buildDepth = 0;

// Counts in its constructor and destructor, so each return from buildNodeWidget, the nullptr one
// included, restores the depth.
struct DepthGuard {
  DepthGuard() { buildDepth++; }
  ~DepthGuard() { buildDepth--; }
};

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString text(const QJsonObject& n, const char* key) { return n.value(QLatin1String(key)).toString(); }

}  // namespace

ClockData ClockData::fromJson(const QJsonObject& o) {
  ClockData c;
  c.mode = o.value("mode").toString();
  c.baseMs = jsonInteger(o.value("baseMs"));
  c.running = o.value("running").toBool();
  c.startedAt = jsonInteger(o.value("startedAt"));
  c.limitMs = jsonInteger(o.value("limitMs"));
  return c;
}

// A stopped clock shows baseMs as it is. A running one adds the time since startedAt, or takes it
// off in "down" mode without passing zero: baseMs 60000 after 75000 ms gives 0. A startedAt ahead
// of now counts as no time elapsed.
qint64 clockValue(const ClockData& c, qint64 now) {
  if (!c.running) return c.baseMs;
  qint64 elapsed = std::max<qint64>(now - c.startedAt, 0);
  if (c.mode == "down") return std::max<qint64>(c.baseMs - elapsed, 0);
  return c.baseMs + elapsed;
}

// Hours appear only from one hour up: 3725000 ms gives "1:02:05" and 65000 ms gives "01:05". Parts
// of a second are cut off, and a negative value shows as "00:00".
QString formatClock(qint64 ms) {
  if (ms < 0) ms = 0;
  qint64 hours = ms / 3600000;
  qint64 minutes = (ms / 1000) % 3600 / 60;
  qint64 seconds = (ms / 1000) % 60;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar('0')).arg(seconds, 2, 10, QChar('0'));
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(seconds, 2, 10, QChar('0'));
}

// Past a positive limit, a clock that does not count down stands at the limit and shows the
// excess: limitMs 2700000 and a value of 2765000 give "45:00 +01:05".
QString clockText(const ClockData& c, qint64 now) {
  qint64 value = clockValue(c, now);
  if (c.mode != "down" && c.limitMs > 0 && value > c.limitMs)
    return formatClock(c.limitMs) + " +" + formatClock(value - c.limitMs);
  return formatClock(value);
}

UiRenderer::UiRenderer(QWidget* host, QObject* parent) : QObject(parent), host_(host) {}

UiRenderer::~UiRenderer() = default;

// Only type, id and nesting enter the key, so a new text or colour leaves it unchanged and the
// widgets stay. A "col" with id "a" around a label "b" gives "col:a(label:b,)".
QString UiRenderer::structureKey(const QJsonObject& node) {
  QString key = text(node, "t") + ":" + text(node, "id");
  QJsonArray c = node.value("c").toArray();
  if (!c.isEmpty()) {
    key += "(";
    for (const QJsonValue& child : c) key += structureKey(child.toObject()) + ",";
    key += ")";
  }
  return key;
}

void UiRenderer::renderView(const QJsonObject& root, qint64 serverNow) {
  // Taken anew at each call: a server 2000 ms ahead gives 2000, which tickClocks adds to the local
  // time.
  clockOffsetMs_ = serverNow - nowMs();
  QString key = structureKey(root);
  if (rootWidget_ && key == builtKey_) {
    applyNodeValues(root);
    tickClocks();
    return;
  }
  if (rootWidget_) {
    rootWidget_->hide();
    // Deletion waits for the event loop, since a rebuild may be set off from within the click of a
    // button in this very tree.
    rootWidget_->deleteLater();
  }
  rootWidget_ = nullptr;
  widgetsById_.clear();
  buttonNodes_.clear();
  selectOptions_.clear();
  clocks_.clear();
  // With the key empty and no root, a tree that cannot be built leaves nothing to match, and the
  // next call builds afresh.
  builtKey_.clear();
  QWidget* built = buildNodeWidget(root, host_);
  if (!built) return;
  rootWidget_ = built;
  builtKey_ = key;
  applyNodeValues(root);
  tickClocks();
  if (auto* box = qobject_cast<QVBoxLayout*>(host_->layout())) box->insertWidget(0, built, stretchRoot ? 1 : 0);
  built->show();
  host_->updateGeometry();
  if (host_->parentWidget()) host_->parentWidget()->updateGeometry();
}

// Returns null for an unknown type, and the parent then leaves that child out. Texts and states
// are not set here; they come from applyNodeValues through the id.
QWidget* UiRenderer::buildNodeWidget(const QJsonObject& node, QWidget* parent) {
  DepthGuard depth;
  QString t = text(node, "t");
  QString id = text(node, "id");
  QWidget* w = nullptr;
  if (t == "col" || t == "row") {
    w = new QWidget(parent);
    QBoxLayout* layout = t == "col" ? static_cast<QBoxLayout*>(new QVBoxLayout(w)) : new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The root is at depth 1, so containers at depths 1 to 8 get their children and one at depth 9
    // stays empty.
    if (buildDepth <= maxDepth) {
      bool col = t == "col";
      bool anyFlex = false;
      for (const QJsonValue& cv : node.value("c").toArray()) {
        QJsonObject child = cv.toObject();
        QWidget* cw = buildNodeWidget(child, w);
        if (!cw) continue;
        // Clamped before the cast to int, which also keeps the product below at 20000 or less.
        int flex = int(std::clamp<qint64>(jsonInteger(child.value("flex")), -1000, 1000));
        if (col && flex > 0) {
          flex *= 20;
          anyFlex = true;
        }
        layout->addWidget(cw, std::max(flex, 0));
      }
      // With one child of flex 1 the stretch is 20 to 1, so the child takes nearly all the free
      // height, and this end spacer absorbs what a child at its maximum height cannot use.
      if (col && anyFlex) layout->addStretch(1);
    }
  } else if (t == "label") {
    auto* l = new FitLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(0);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    w = l;
  } else if (t == "button" && text(node, "style") == "team") {
    auto* b = new TeamButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    b->setMinimumHeight(56);
    b->setMaximumHeight(320);
    b->setAttribute(Qt::WA_Hover);
    // Captures the id, not the node, so a click uses the action last stored by applyNodeValues and
    // needs no new connection after an update.
    connect(b, &QAbstractButton::clicked, this, [this, id] { onButtonClicked(id); });
    w = b;
  } else if (t == "button") {
    auto* b = new FitButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QAbstractButton::clicked, this, [this, id] { onButtonClicked(id); });
    w = b;
  } else if (t == "sep") {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setFixedHeight(1);
    f->setStyleSheet("color:#2a313c;background:#2a313c;");
    w = f;
  } else if (t == "select") {
    auto* c = new FitCombo(parent);
    c->setCursor(Qt::PointingHandCursor);
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c->setMinimumContentsLength(4);
    c->baseStyleSheet = "QComboBox{margin:0;height:26px;min-height:26px;max-height:26px;}";
    fitCombo(c);
    c->setMinimumHeight(26);
    c->setMaximumHeight(26);
    // The int overload by pointer, which Qt 5 and Qt 6 both have.
    connect(c, QOverload<int>::of(&QComboBox::activated), this, [this, id](int index) { onSelectActivated(id, index); });
    w = c;
  } else if (t == "clock") {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 3);
    f.setStyleHint(QFont::Monospace);
    l->setFont(f);
    w = l;
  } else {
    return nullptr;
  }
  // Ids must be unique in a tree: a later node with the same id replaces this entry. Children are
  // entered before their container.
  if (!id.isEmpty()) widgetsById_[id] = w;
  return w;
}

// Walks the same tree as the build. A node without an id gets no values, but its children are
// still visited.
void UiRenderer::applyNodeValues(const QJsonObject& node) {
  QString t = text(node, "t");
  QString id = text(node, "id");
  if (!id.isEmpty()) {
    if (QWidget* w = widgetsById_.value(id)) {
      if (t == "label") {
        if (auto* l = qobject_cast<QLabel*>(w))
          applyLabelProps(l, node);
        else
          qWarning("ZUMRA dock: node '%s' is a label but its widget is a %s", qPrintable(id), w->metaObject()->className());
      } else if (t == "button") {
        applyButtonProps(w, node);
        // Only what a click needs is kept. An "off" button is stored too, as its disabled widget
        // stops the click.
        QJsonObject kept;
        kept["do"] = node.value("do");
        kept["confirm"] = node.value("confirm");
        kept["prompt"] = node.value("prompt");
        buttonNodes_[id] = kept;
      } else if (t == "select") {
        if (auto* c = qobject_cast<QComboBox*>(w)) applySelect(c, id, node);
      } else if (t == "clock") {
        clocks_[id] = ClockData::fromJson(node.value("clock").toObject());
      }
    }
  }
  for (const QJsonValue& child : node.value("c").toArray()) applyNodeValues(child.toObject());
}

void UiRenderer::applyLabelProps(QLabel* label, const QJsonObject& node) {
  QString t = text(node, "text");
  if (label->text() != t) label->setText(t);
  if (label->toolTip() != t) label->setToolTip(t);
  // An empty text hides the label, so it takes no room in the layout.
  label->setVisible(!t.isEmpty());
  Qt::Alignment align = text(node, "align") == "center" ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
  if (label->alignment() != align) label->setAlignment(align);
  struct Look {
    const char* style;
    bool wrap, bold;
    double pt;
    bool caps;
    double spacing;
    bool mono;
    const char* sheet;
  };
  static const Look looks[] = {
      {"", true, false, 9, false, 0, false, ""},
      {"dim", true, false, 9, false, 0, false, "color:#8b95a5;"},
      {"ok", true, false, 9, false, 0, false, "color:#2ecc71;"},
      {"warn", true, false, 9, false, 0, false, "color:#ff8a3d;"},
      {"title", false, true, 8, true, 1.2, false, "color:#8b95a5;"},
      {"strong", false, true, 12, false, 0, false, ""},
      {"huge", false, true, 24, false, 0, true, ""},
      {"win", false, true, 24, false, 0, true, "color:#f5b700;"},
  };
  QString style = text(node, "style");
  // An unknown style falls back to this first row, the plain look.
  const Look* look = &looks[0];
  for (const Look& l : looks) {
    if (style == QLatin1String(l.style)) look = &l;
  }
  if (label->wordWrap() != look->wrap) label->setWordWrap(look->wrap);
  QFont f = label->font();
  f.setBold(look->bold);
  f.setPointSizeF(look->pt);
  f.setCapitalization(look->caps ? QFont::AllUppercase : QFont::MixedCase);
  f.setLetterSpacing(QFont::AbsoluteSpacing, look->spacing);
  if (look->mono) f.setStyleHint(QFont::Monospace);
  if (f != label->font()) label->setFont(f);
  label->setMinimumWidth(0);
  // Restyling is costly: only a changed sheet is set.
  if (label->styleSheet() != QLatin1String(look->sheet)) label->setStyleSheet(QLatin1String(look->sheet));
}

void UiRenderer::applyButtonProps(QWidget* widget, const QJsonObject& node) {
  bool off = node.value("off").toBool();
  QString caption = text(node, "text");
  QString key = text(node, "key");
  if (auto* tb = dynamic_cast<TeamButton*>(widget)) {
    if (tb->text() != caption) tb->setText(caption);
    if (tb->toolTip() != caption) tb->setToolTip(caption);
    tb->setEnabled(!off);
    QColor bg(text(node, "color")), ink(text(node, "ink"));
    tb->background = bg.isValid() ? bg : QColor("#1b8dff");
    tb->ink = ink.isValid() ? ink : QColor("#ffffff");
    tb->keyLabel = key;
    tb->update();
    return;
  }
  auto* b = dynamic_cast<FitButton*>(widget);
  if (!b) {
    qWarning("ZUMRA dock: node '%s' is a button but its widget is a %s", qPrintable(text(node, "id")),
             widget->metaObject()->className());
    return;
  }
  b->setEnabled(!off);
  qint64 flex = jsonInteger(node.value("flex"));
  // A flexible button gives up its own width wish, so the layout's stretch decides its width; the
  // others keep at least 40 px.
  b->setSizePolicy(flex > 0 ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
  int minWidth = flex > 0 ? 0 : 40;
  struct Look {
    const char* style;
    int height;
    double pt;  // 0: the application's font
    bool bold;
    int padding;
    const char* sheet;
  };
  static const Look looks[] = {
      {"", 30, 0, false, 8, ""},
      {"hero", 52, 15, true, 8,
       "QPushButton{background:#d7263d;color:white;font-weight:800;border:0;border-radius:8px;}"
       "QPushButton:hover{background:#e63a50;}QPushButton:disabled{background:#4a2530;color:#b8a0a6;}"},
      {"primary", 44, 13, true, 8, "QPushButton{font-weight:800;}"},
      {"chip", 24, 9, false, 6, "QPushButton{padding:2px 6px;}"},
      {"chip-on", 24, 9, true, 6,
       "QPushButton{padding:2px 6px;color:#f5b700;border:1px solid #f5b700;font-weight:bold;}"},
      {"active", 30, 0, true, 8,
       "QPushButton{background:#c0392b;color:white;font-weight:bold;}"
       "QPushButton:disabled{background:#5a2a26;color:#bbb;}"},
      {"danger", 30, 0, false, 8, "QPushButton{color:#ff6b7d;}"},
  };
  QString style = text(node, "style");
  const Look* look = &looks[0];
  for (const Look& l : looks) {
    if (style == QLatin1String(l.style)) look = &l;
  }
  if (style == "primary" && flex == 0) minWidth = 60;
  QString icon = text(node, "icon");
  int height = look->height;
  int padding = look->padding;
  // An icon needs more height: a "chip" of 24 grows to 38, while a "hero" stays at 52.
  if (!icon.isEmpty()) height = std::max(height, 38);
  QString base = QStringLiteral("QPushButton{margin:0;height:%1px;min-height:%1px;max-height:%1px;}").arg(height) +
                 QLatin1String(look->sheet);
  b->setMinimumHeight(height);
  b->setMaximumHeight(height);
  b->setMinimumWidth(minWidth);
  if (!icon.isEmpty()) {
    // The property remembers the icon's name, so it is drawn again only when the name changes.
    if (b->property("quarroIcon").toString() != icon) {
      b->setIcon(drawIcon(icon));
      b->setProperty("quarroIcon", icon);
    }
    b->setIconSize(QSize(20, 22));
    padding += 8;
  } else if (!b->icon().isNull()) {
    b->setIcon(QIcon());
    b->setProperty("quarroIcon", QString());
  }
  b->baseStyleSheet = base;
  b->basePointSize = look->pt > 0 ? look->pt : QApplication::font().pointSizeF();
  b->bold = look->bold;
  b->padding = padding;
  fitButton(b);
  // Caption "Goal" with key "F5" reads "Goal  [F5]"; beside an icon the key is left to the
  // tooltip.
  QString full = key.isEmpty() || !icon.isEmpty() ? caption : QStringLiteral("%1  [%2]").arg(caption, key);
  b->fullText = full;
  // The fit sets the (possibly shortened) caption; before the first layout it cannot.
  if (b->width() <= 0 && b->text() != full) b->setText(full);
  QString tip = !icon.isEmpty() && !key.isEmpty() ? QStringLiteral("%1  [%2]").arg(caption, key) : full;
  if (b->toolTip() != tip) b->setToolTip(tip);
  fitButton(b);
}

void UiRenderer::applySelect(QComboBox* combo, const QString& id, const QJsonObject& node) {
  QJsonArray options = node.value("opts").toArray();
  // Kept in the combo's order, because onSelectActivated finds the action by index.
  selectOptions_[id] = options;
  {
    QSignalBlocker block(combo);
    QStringList labels;
    for (const QJsonValue& o : options) labels << o.toObject().value("label").toString();
    bool same = labels.size() == combo->count();
    for (int i = 0; same && i < labels.size(); i++) same = combo->itemText(i) == labels[i];
    if (!same) {
      combo->clear();
      combo->addItems(labels);
    }
    qint64 sel = jsonInteger(node.value("sel"));
    int count = combo->count();
    // Out of range values go to the nearest end: with 3 options, 7 selects index 2 and -1 selects
    // index 0.
    int index = count == 0 ? 0 : int(std::clamp<qint64>(sel, 0, count - 1));
    if (count > 0 && combo->currentIndex() != index) combo->setCurrentIndex(index);
    if (auto* fc = dynamic_cast<FitCombo*>(combo)) fitCombo(fc);
    combo->setEnabled(!node.value("off").toBool());
  }
}

void UiRenderer::onButtonClicked(const QString& id) {
  QJsonObject n = buttonNodes_.value(id);
  if (n.value("do").isObject())
    emit act(n.value("do").toObject(), n.value("confirm").toString(), n.value("prompt").toObject());
}

void UiRenderer::onSelectActivated(const QString& id, int index) {
  QJsonArray options = selectOptions_.value(id);
  if (index < 0 || index >= options.size()) return;
  QJsonValue d = options.at(index).toObject().value("do");
  if (d.isObject()) emit act(d.toObject(), QString(), QJsonObject());
}

// Goes through the widget's own click, so onButtonClicked handles it like a user's press.
// isVisibleTo lets a button count as visible when only the host or a window around it is hidden.
// True means the click was made, even if the node has no action to emit.
bool UiRenderer::pressNode(const QString& id) {
  QWidget* w = widgetsById_.value(id);
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b || !(dynamic_cast<FitButton*>(b) || dynamic_cast<TeamButton*>(b))) return false;
  if (!b->isEnabled() || !b->isVisibleTo(host_)) return false;
  b->click();
  return true;
}

void UiRenderer::tickClocks() {
  // One time for all clocks, so they change in step; the offset puts it on the server's scale,
  // where startedAt lies.
  qint64 now = nowMs() + clockOffsetMs_;
  for (auto it = clocks_.cbegin(); it != clocks_.cend(); ++it) {
    if (auto* l = qobject_cast<QLabel*>(widgetsById_.value(it.key()).data())) {
      QString t = clockText(it.value(), now);
      if (l->text() != t) l->setText(t);
    }
  }
}

}  // namespace quarro
