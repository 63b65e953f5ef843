/*
 * startClient sets the client polling. Each view it delivers rebinds the shortcuts at once, but
 * drawing waits, retried every 150 ms, while a dialog or menu is open. Presses come from the
 * renderer to dispatchAction, which asks any questions and sends through the client.
 */
#pragma once
// The content of one OBS dock: its client, its renderer, a status line, the
// description's key bindings as shortcuts, and the dispatch of every press.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QShortcut;

namespace quarro {

class DockClient;
class UiRenderer;

class DockWidget : public QWidget {
  Q_OBJECT
 public:
  explicit DockWidget(const QString& mode, QWidget* parent = nullptr);
  ~DockWidget() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  void startClient();
  void stopClient();

  void onViewReceived(const QJsonObject& view, qlonglong serverNow);
  void onConnectionChanged(bool connected, const QString& message);
  void showActionError(const QString& message);
  void dispatchAction(const QJsonObject& action, const QString& confirm, const QJsonObject& prompt);

  DockClient* client() const { return client_; }
  UiRenderer* renderer() const { return renderer_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QScrollArea* scrollArea() const { return scrollArea_; }
  QList<QShortcut*> shortcuts() const { return shortcuts_; }
  bool hasPendingView() const { return hasPending_; }

 signals:
  void layoutReceived(QString layout);

 private:
  void onErrorTimeout();
  void applyPendingView();
  void fitMinimumHeight();
  void setShortcuts(const QJsonArray& keys);

  QString mode_;
  // The last received bindings as "key=node;" pairs, such as "F1=goal;"; an equal list keeps the
  // existing shortcuts.
  QString shortcutSignature_;
  QList<QShortcut*> shortcuts_;
  DockClient* client_;
  QScrollArea* scrollArea_;
  UiRenderer* renderer_;
  QLabel* statusLabel_;
  QTimer clockTimer_;
  QTimer pendingTimer_;
  // Hides an action error after 5 seconds, unless the client is disconnected: then the status line
  // stays.
  QTimer errorTimer_;
  // Only the newest view is kept: one arriving while another waits replaces it.
  QJsonObject pendingRoot_;
  qint64 pendingServerNow_ = 0;
  bool hasPending_ = false;
};

}  // namespace quarro
