#pragma once
// Widgets that shrink their text to whatever width a narrow OBS dock gives
// them, the painted team button and the small button icons.
#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace quarro {

int ptToPx(double points);
int fitPixelSize(const QFont& font, const QString& text, int available, int largest, int smallest);
double fitPointSize(const QFont& font, const QString& text, int available, double start, double smallest);
QIcon drawIcon(const QString& name);

class FitLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;
  // The point size the last paint used (for tests).
  double paintedPointSize() const { return paintedPointSize_; }
  QString paintedText() const { return paintedText_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double paintedPointSize_ = 0;
  QString paintedText_;
};

class FitButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QString baseStyleSheet;
  QString lastStyleSheet;
  QString fullText;
  double basePointSize = 9;
  bool bold = false;
  int padding = 6;

 protected:
  void resizeEvent(QResizeEvent* e) override;
};

class FitCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  QString baseStyleSheet;
  QString lastStyleSheet;

 protected:
  void resizeEvent(QResizeEvent* e) override;
};

void fitButton(FitButton* button);
void fitCombo(FitCombo* combo);

class TeamButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  QColor background{0x1b, 0x8d, 0xff};
  QColor ink{0xff, 0xff, 0xff};
  QString keyLabel;

  QSize sizeHint() const override { return {120, 72}; }
  QSize minimumSizeHint() const override { return {0, 56}; }
  // The caption's pixel size for a button of this height.
  static int captionPixelSize(int height);
  // The fill colour in the button's current state.
  QColor fillColor() const;

 protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  void enterEvent(QEnterEvent* e) override;
#else
  void enterEvent(QEvent* e) override;
#endif
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace quarro
