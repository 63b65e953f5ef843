#include "dock_widget.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QThread>
#include <QVBoxLayout>

#include "client.h"
#include "dialogs.h"
#include "log.h"
#include "renderer.h"

namespace quarro {

namespace {

// The answers set into the action's body, overwriting keys it already has.
QJsonObject withAnswers(QJsonObject action, const QJsonObject& answers) {
  QJsonObject body = action.value("body").toObject();
  for (auto it = answers.begin(); it != answers.end(); ++it) body[it.key()] = it.value();
  action["body"] = body;
  return action;
}

}  // namespace

DockWidget::DockWidget(const QString& mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(6);
  // The content scrolls inside the dock: a description taller than the dock
  // (football's, with its cards, periods and substitutions) must not raise
  // the dock's minimum height, which OBS's main window would follow off the
  // screen. Resizable, so a shorter description still fills the dock.
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(6);
  bool score = mode == "score";
  if (!score) contentLayout->addStretch(1);
  scrollArea_->setWidget(content);
  outer->addWidget(scrollArea_, 1);
  statusLabel_ = new QLabel(this);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);
  statusLabel_->setStyleSheet("color:#8b95a5;");
  statusLabel_->setText(QStringLiteral("Đang kết nối…"));
  outer->addWidget(statusLabel_, 0);
  renderer_ = new UiRenderer(content, this);
  renderer_->stretchRoot = score;
  client_ = new DockClient(mode, this);

  clockTimer_.setInterval(250);
  pendingTimer_.setInterval(150);
  pendingTimer_.setSingleShot(true);
  errorTimer_.setSingleShot(true);
  connect(client_, &DockClient::viewReceived, this, &DockWidget::onViewReceived);
  connect(client_, &DockClient::connectionChanged, this, &DockWidget::onConnectionChanged);
  connect(client_, &DockClient::actionFailed, this, &DockWidget::showActionError);
  connect(renderer_, &UiRenderer::act, this, &DockWidget::dispatchAction);
  connect(&clockTimer_, &QTimer::timeout, renderer_, &UiRenderer::tickClocks);
  connect(&pendingTimer_, &QTimer::timeout, this, &DockWidget::applyPendingView);
  connect(&errorTimer_, &QTimer::timeout, this, &DockWidget::onErrorTimeout);
  clockTimer_.start();
}

DockWidget::~DockWidget() { client_->stopPolling(); }

QSize DockWidget::sizeHint() const {
  QSize s = QWidget::sizeHint();
  s.setWidth(std::max(s.width(), mode_ == "broadcast" ? 320 : 300));
  return s;
}

QSize DockWidget::minimumSizeHint() const {
  QSize s = QWidget::minimumSizeHint();
  s.setWidth(mode_ == "broadcast" ? 290 : 220);
  return s;
}

void DockWidget::startClient() { client_->startPolling(); }
void DockWidget::stopClient() { client_->stopPolling(); }

void DockWidget::onViewReceived(const QJsonObject& view, qlonglong serverNow) {
  QString layout = view.value("layout").toString();
  if (!layout.isEmpty()) emit layoutReceived(layout);
  setShortcuts(view.value("keys").toArray());
  pendingRoot_ = view.value("root").toObject();
  pendingServerNow_ = serverNow;
  hasPending_ = true;
  applyPendingView();
}

void DockWidget::applyPendingView() {
  if (!hasPending_) return;
  // Level 1 is the UI thread's own loop; anything above is a dialog, message
  // box or menu running its own, whose widgets below must not change.
  if (QThread::currentThread()->loopLevel() > 1 || QApplication::activePopupWidget() ||
      QApplication::activeModalWidget()) {
    pendingTimer_.start();
    return;
  }
  hasPending_ = false;
  renderer_->renderView(pendingRoot_, pendingServerNow_);
  fitMinimumHeight();
}

void DockWidget::fitMinimumHeight() {
  // The content is never squeezed below what its widgets need: past the
  // dock's height it scrolls. Its width always follows the dock's.
  QWidget* content = scrollArea_->widget();
  if (!content->layout()) return;
  content->layout()->activate();
  content->setMinimumHeight(content->layout()->totalMinimumSize().height());
  updateGeometry();
}

void DockWidget::onConnectionChanged(bool connected, const QString& message) {
  statusLabel_->setText(connected ? QString() : message);
  statusLabel_->setVisible(!connected);
}

void DockWidget::showActionError(const QString& message) {
  statusLabel_->setText(message);
  statusLabel_->show();
  errorTimer_.start(5000);
}

void DockWidget::onErrorTimeout() {
  if (!client_->isConnected()) return;
  statusLabel_->clear();
  statusLabel_->hide();
}

void DockWidget::setShortcuts(const QJsonArray& keys) {
  QString signature;
  for (const QJsonValue& k : keys)
    signature += k.toObject().value("key").toString() + "=" + k.toObject().value("node").toString() + ";";
  if (signature == shortcutSignature_) return;
  shortcutSignature_ = signature;
  qDeleteAll(shortcuts_);
  shortcuts_.clear();
  QStringList bound;
  for (const QJsonValue& k : keys) {
    QKeySequence seq = QKeySequence::fromString(k.toObject().value("key").toString(), QKeySequence::PortableText);
    QString node = k.toObject().value("node").toString();
    if (seq.isEmpty() || node.isEmpty()) continue;
    auto* sc = new QShortcut(seq, this);
    sc->setContext(Qt::ApplicationShortcut);
    sc->setAutoRepeat(false);
    connect(sc, &QShortcut::activated, this, [this, node] { renderer_->pressNode(node); });
    shortcuts_.append(sc);
    bound << seq.toString(QKeySequence::PortableText);
  }
  // Which keys a dock answers is otherwise seen nowhere: a key that does
  // nothing in OBS is explained by this line of its log.
  dockLog(LogInfo, QStringLiteral("%1 dock keys: %2").arg(mode_, bound.isEmpty() ? QStringLiteral("none") : bound.join(' ')));
}

void DockWidget::dispatchAction(const QJsonObject& action, const QString& confirm, const QJsonObject& prompt) {
  // The dialogs below run their own loops; OBS may destroy this dock meanwhile.
  QPointer<DockWidget> self(this);
  if (!confirm.isEmpty()) {
    auto answer = QMessageBox::question(this, windowTitle(), confirm, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::NoButton);
    if (!self || answer != QMessageBox::Yes) return;
  }
  QString mode = prompt.value("mode").toString();
  if (mode == "wizard") {
    QJsonObject answers;
    if (runWizard(this, prompt, answers) && self) client_->sendAction(withAnswers(action, answers));
    return;
  }
  if (mode == "pick") {
    bool after = prompt.value("when").toString() == "after";
    if (after) client_->sendAction(action);
    QJsonObject answers;
    if (!runPickDialog(this, prompt, answers) || !self) return;
    QJsonObject next = after ? prompt.value("then").toObject() : action;
    if (!answers.value("skip").toBool())
      client_->sendAction(withAnswers(next, answers));
    else if (!after)
      client_->sendAction(next);
    return;
  }
  if (!prompt.isEmpty()) {
    QString title = prompt.value("title").isString() ? prompt.value("title").toString() : windowTitle();
    bool ok = false;
    QString entered = QInputDialog::getText(this, title, prompt.value("label").toString(), QLineEdit::Normal,
                                            prompt.value("value").toString(), &ok);
    if (!self || !ok) return;
    QString key = prompt.value("field").isString() ? prompt.value("field").toString() : QStringLiteral("text");
    client_->sendAction(withAnswers(action, QJsonObject{{key, entered.trimmed()}}));
    return;
  }
  client_->sendAction(action);
}

}  // namespace quarro
