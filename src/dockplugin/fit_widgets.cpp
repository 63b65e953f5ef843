#include "fit_widgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace quarro {

int ptToPx(double points) {
  int px = int(std::lround(points * 96.0 / 72.0));
  return std::max(px, 8);
}

int fitPixelSize(const QFont& font, const QString& text, int available, int largest, int smallest) {
  QFont f = font;
  for (int px = largest; px > smallest; px--) {
    f.setPixelSize(px);
    if (QFontMetrics(f).horizontalAdvance(text) <= available) return px;
  }
  return smallest;
}

double fitPointSize(const QFont& font, const QString& text, int available, double start, double smallest) {
  QFont f = font;
  for (double pt = start; pt > smallest; pt -= 0.5) {
    f.setPointSizeF(pt);
    if (QFontMetrics(f).horizontalAdvance(text) <= available) return pt;
  }
  return smallest;
}

QSize FitLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void FitLabel::paintEvent(QPaintEvent* e) {
  if (wordWrap()) {
    QLabel::paintEvent(e);
    return;
  }
  double start = font().pointSizeF() > 0 ? font().pointSizeF() : 9;
  int available = std::max(width() - 2, 1);
  double smallest = std::max(0.55 * start, 6.5);
  QFont f = font();
  f.setPointSizeF(fitPointSize(f, text(), available, start, smallest));
  paintedPointSize_ = f.pointSizeF();
  QPainter p(this);
  p.setFont(f);
  p.setPen(palette().color(foregroundRole()));
  paintedText_ = QFontMetrics(f).elidedText(text(), Qt::ElideRight, available);
  p.drawText(QRect(1, 0, available, height()), int(alignment()) | Qt::TextSingleLine, paintedText_);
}

void fitButton(FitButton* b) {
  if (b->width() <= 0) return;
  b->ensurePolished();
  QFont font = b->font();
  font.setBold(b->bold);
  int largest = ptToPx(b->basePointSize);
  int smallest = std::min(largest, 9);
  int available = std::max(int((b->width() - 2 * b->padding - 8) * 0.9), 1);
  int px = fitPixelSize(font, b->fullText, available, largest, smallest);
  font.setPixelSize(px);
  QFontMetrics fm(font);
  QString shown = fm.horizontalAdvance(b->fullText) <= available
                      ? b->fullText
                      : fm.elidedText(b->fullText, Qt::ElideRight, available);
  if (shown != b->text()) b->setText(shown);
  QString sheet = b->baseStyleSheet +
                  QStringLiteral("QPushButton,QPushButton:disabled,QPushButton:hover,QPushButton:pressed,"
                                 "QPushButton:checked{font-size:%1px;}")
                      .arg(px);
  if (sheet != b->lastStyleSheet) {
    b->lastStyleSheet = sheet;
    b->setStyleSheet(sheet);
  }
}

void FitButton::resizeEvent(QResizeEvent* e) {
  QPushButton::resizeEvent(e);
  fitButton(this);
}

void fitCombo(FitCombo* c) {
  if (c->width() <= 0) return;
  QString longest;
  for (int i = 0; i < c->count(); i++) {
    QString t = c->itemText(i);
    if (t.size() > longest.size()) longest = t;
  }
  c->ensurePolished();
  double start = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 9;
  int largest = ptToPx(start);
  int smallest = std::min(largest, 9);
  int available = std::max(int((c->width() - 40) * 0.92), 1);
  int px = fitPixelSize(c->font(), longest, available, largest, smallest);
  QString sheet = c->baseStyleSheet + QStringLiteral("QComboBox,QComboBox:disabled,QComboBox:hover{font-size:%1px;}").arg(px);
  if (sheet != c->lastStyleSheet) {
    c->lastStyleSheet = sheet;
    c->setStyleSheet(sheet);
  }
}

void FitCombo::resizeEvent(QResizeEvent* e) {
  QComboBox::resizeEvent(e);
  fitCombo(this);
}

int TeamButton::captionPixelSize(int height) { return std::clamp(int(0.52 * height), 22, 72); }

QColor TeamButton::fillColor() const {
  if (!isEnabled()) return background.darker(250);
  if (isDown()) return background.darker(118);
  if (underMouse()) return background.lighter(112);
  return background;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
void TeamButton::enterEvent(QEnterEvent* e) {
#else
void TeamButton::enterEvent(QEvent* e) {
#endif
  QAbstractButton::enterEvent(e);
  update();
}

void TeamButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  update();
}

void TeamButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawRoundedRect(rect(), 12, 12);
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(captionPixelSize(height()));
  p.setFont(f);
  p.setPen(isEnabled() ? ink : QColor(255, 255, 255, 120));
  p.drawText(rect(), Qt::AlignCenter, text());
  if (!keyLabel.isEmpty()) {
    QFont k = font();
    k.setBold(true);
    k.setPixelSize(12);
    p.setFont(k);
    p.setPen(isEnabled() ? QColor(ink.red(), ink.green(), ink.blue(), 190) : QColor(255, 255, 255, 90));
    p.drawText(rect().adjusted(0, 6, -10, 0), Qt::AlignRight | Qt::AlignTop, QStringLiteral("[%1]").arg(keyLabel));
  }
}

QIcon drawIcon(const QString& name) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == "yellow" || name == "red") {
      p.setBrush(QColor(name == "yellow" ? "#f5d400" : "#e0243a"));
      p.setPen(QPen(QColor(255, 255, 255, 170), 1, Qt::SolidLine));
      p.translate(3, 0);
      p.drawRoundedRect(QRectF(2, 2, 14, 20), 2.5, 2.5);
    } else if (name == "sub") {
      p.setPen(Qt::NoPen);
      auto triangle = [&](QColor c, QPointF a, QPointF b, QPointF d) {
        p.setBrush(c);
        const QPointF pts[3] = {a, b, d};
        p.drawPolygon(pts, 3);
      };
      QColor up("#47e08a"), down("#ff6b6b");
      triangle(up, {7, 2}, {13, 11}, {1, 11});
      triangle(down, {7, 22}, {13, 13}, {1, 13});
      p.translate(10, 0);
      triangle(up, {7, 2}, {13, 11}, {1, 11});
    }
  }
  return QIcon(pm);
}

}  // namespace quarro
