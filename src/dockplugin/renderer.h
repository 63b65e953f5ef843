/*
 * Offers clock arithmetic as free functions that take the time as an argument, and a renderer that
 * fills a host widget. renderView has to run before the other calls find anything, and the owner
 * must call tickClocks regularly, since the class starts no timer. Presses come back through the
 * act signal.
 */
#pragma once
// Turns a dock description's tree into widgets, updates them in place while
// the tree keeps its shape, runs its clocks locally and reports presses.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

namespace quarro {

struct ClockData {
  QString mode;
  qint64 baseMs = 0;
  bool running = false;
  qint64 startedAt = 0;
  qint64 limitMs = 0;
  static ClockData fromJson(const QJsonObject& o);
};

qint64 clockValue(const ClockData& c, qint64 now);
QString formatClock(qint64 ms);
QString clockText(const ClockData& c, qint64 now);

class UiRenderer : public QObject {
  Q_OBJECT
 public:
  UiRenderer(QWidget* host, QObject* parent = nullptr);
  ~UiRenderer() override;

  // Read only when a built root is put into the host's layout, so it must be set before the first
  // renderView.
  bool stretchRoot = false;

  void renderView(const QJsonObject& root, qint64 serverNow);
  void tickClocks();
  bool pressNode(const QString& id);

  static QString structureKey(const QJsonObject& node);

  QWidget* rootWidget() const { return rootWidget_; }
  QWidget* widgetFor(const QString& id) const { return widgetsById_.value(id); }
  qint64 clockOffsetMs() const { return clockOffsetMs_; }

 signals:
  // For a select, confirm and prompt are always empty.
  void act(QJsonObject action, QString confirm, QJsonObject prompt);

 private:
  QWidget* buildNodeWidget(const QJsonObject& node, QWidget* parent);
  void applyNodeValues(const QJsonObject& node);
  void applyLabelProps(QLabel* label, const QJsonObject& node);
  void applyButtonProps(QWidget* widget, const QJsonObject& node);
  void applySelect(QComboBox* combo, const QString& id, const QJsonObject& node);
  void onButtonClicked(const QString& id);
  void onSelectActivated(const QString& id, int index);

  QWidget* host_;
  // Turns null by itself when the widget is deleted along with the host's children, and a null
  // root makes the next renderView build again.
  QPointer<QWidget> rootWidget_;
  QString builtKey_;
  qint64 clockOffsetMs_ = 0;
  QHash<QString, QPointer<QWidget>> widgetsById_;
  QHash<QString, QJsonObject> buttonNodes_;
  QHash<QString, QJsonArray> selectOptions_;
  QHash<QString, ClockData> clocks_;
};

}  // namespace quarro
