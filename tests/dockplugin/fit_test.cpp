// Fitted sizes, the team button's painting and the button icons' pixels.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include "dockplugin/fit_widgets.h"
#include "suite.h"

using namespace quarro;

class FitTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows follow pt * 96 / 72, rounded: 13 pt is 17.33 and gives 17, while 4 pt is 5.33 and is
  // raised to 8.
  void ptToPx_data() {
    QTest::addColumn<double>("pt");
    QTest::addColumn<int>("px");
    QTest::newRow("9") << 9.0 << 12;
    QTest::newRow("13") << 13.0 << 17;
    QTest::newRow("15") << 15.0 << 20;
    QTest::newRow("4 raised") << 4.0 << 8;
    QTest::newRow("24") << 24.0 << 32;
  }
  void ptToPx() {
    QFETCH(double, pt);
    QFETCH(int, px);
    // The slot hides the function of the same name, so the namespace must be spelled out.
    QCOMPARE(quarro::ptToPx(pt), px);
  }

  void fitPixelSizeFindsTheLargestThatFits() {
    QFont f = QApplication::font();
    QString text = "Cộng điểm đội A";
    f.setPixelSize(11);
    int at11 = QFontMetrics(f).horizontalAdvance(text);
    // The room is exactly the text's own width at 11 px, so the result does not hang on one font's
    // widths. With 1 px of room nothing fits and the smallest size comes back; with 10000 the
    // largest does.
    QCOMPARE(fitPixelSize(QApplication::font(), text, at11, 12, 9), 11);
    QCOMPARE(fitPixelSize(QApplication::font(), text, 1, 12, 9), 9);
    QCOMPARE(fitPixelSize(QApplication::font(), text, 10000, 12, 9), 12);
    QCOMPARE(fitPixelSize(QApplication::font(), text, 1, 8, 9), 9);  // largest below smallest
  }

  // A narrow button: 12 px does not fit, it ends at 9 px, elided.
  void narrowButtonShrinksAndElides() {
    FitButton b;
    b.fullText = "Sang hiệp tiếp theo của trận đấu";
    b.basePointSize = 9;
    b.padding = 6;
    b.resize(80, 30);
    fitButton(&b);
    QVERIFY(b.lastStyleSheet.endsWith("{font-size:9px;}"));
    QVERIFY(b.text().endsWith(QChar(0x2026)));
    QCOMPARE(b.styleSheet(), b.lastStyleSheet);
    // Base 6 pt is 8 px: used without trying anything.
    b.basePointSize = 6;
    // The 8 px stay although they lie below the 9 px the narrow caption ended at above;
    // fitPixelSize() called with 8 and 9 gives 9.
    fitButton(&b);
    QVERIFY(b.lastStyleSheet.endsWith("{font-size:8px;}"));
    // Wide enough: the whole caption at the base size.
    b.basePointSize = 9;
    b.resize(800, 30);
    fitButton(&b);
    QCOMPARE(b.text(), b.fullText);
    QVERIFY(b.lastStyleSheet.endsWith("{font-size:12px;}"));
  }

  // Both narrow rows agree with a floor of 55 % of the start size, but at least 6.5 pt: 24 gives
  // 13.2, while 9 would give 4.95 and stops at 6.5.
  void fittedLabel_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("painted");
    QTest::newRow("9 pt, too narrow") << 9.0 << 30 << 6.5;
    QTest::newRow("24 pt, too narrow") << 24.0 << 30 << 13.2;
    QTest::newRow("fits") << 9.0 << 2000 << 9.0;
  }
  void fittedLabel() {
    QFETCH(double, start);
    QFETCH(int, width);
    QFETCH(double, painted);
    FitLabel l;
    QFont f = l.font();
    f.setPointSizeF(start);
    l.setFont(f);
    l.setText("Trận chung kết giải vô địch");
    l.resize(width, 40);
    // grab() paints the label without showing it, and must come before the checks, which read what
    // the last painting used.
    l.grab();
    QVERIFY(qAbs(l.paintedPointSize() - painted) < 0.01);
    if (painted < start) QVERIFY(l.paintedText().endsWith(QChar(0x2026)));
    QCOMPARE(l.minimumSizeHint().width(), 0);
  }

  // The rows follow 52 % of the height, kept within 22 to 72: 56 gives 29.12 and so 29, 200 would
  // give 104, 30 would give 15.6.
  void teamCaptionSize_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("px");
    QTest::newRow("100") << 100 << 52;
    QTest::newRow("56") << 56 << 29;
    QTest::newRow("200") << 200 << 72;
    QTest::newRow("30 raised") << 30 << 22;
  }
  void teamCaptionSize() {
    QFETCH(int, height);
    QFETCH(int, px);
    QCOMPARE(TeamButton::captionPixelSize(height), px);
  }

  void teamButtonPaints() {
    TeamButton b;
    b.background = QColor("#1b8dff");
    b.setText("A");
    b.resize(120, 72);
    // Painted alone, without a window background behind the rounded corners.
    auto paint = [&b] {
      QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
      return img;
    };
    QImage img = paint();
    QCOMPARE(QColor(img.pixel(8, 60)), QColor("#1b8dff"));
    QCOMPARE(img.pixelColor(0, 0).alpha(), 0);  // rounded corner
    b.setEnabled(false);
    QCOMPARE(b.fillColor(), QColor("#1b8dff").darker(250));
    QImage off = paint();
    // darker(250) divides the HSV value by 2.5, here from 255 to 102. Names are compared because
    // QColor holds 16-bit channels, which need not equal the 8-bit ones read from the image.
    QCOMPARE(QColor(off.pixel(8, 60)).name(), QColor("#1b8dff").darker(250).name());
    QCOMPARE(b.sizeHint(), QSize(120, 72));
    QCOMPARE(b.minimumSizeHint(), QSize(0, 56));
  }

  void icons() {
    QImage yellow = drawIcon("yellow").pixmap(24, 24).toImage();
    QCOMPARE(QColor(yellow.pixel(12, 12)), QColor("#f5d400"));
    QCOMPARE(yellow.pixelColor(1, 12).alpha(), 0);  // shifted right by 3
    QCOMPARE(yellow.pixelColor(21, 12).alpha(), 0);
    QImage red = drawIcon("red").pixmap(24, 24).toImage();
    QCOMPARE(QColor(red.pixel(12, 12)), QColor("#e0243a"));
    QImage sub = drawIcon("sub").pixmap(24, 24).toImage();
    QCOMPARE(QColor(sub.pixel(7, 8)), QColor("#47e08a"));
    QCOMPARE(QColor(sub.pixel(7, 16)), QColor("#ff6b6b"));
    QCOMPARE(QColor(sub.pixel(17, 8)), QColor("#47e08a"));
    QCOMPARE(sub.pixelColor(17, 16).alpha(), 0);
    // Names match by exact case, and an unknown one gives a clear picture. A null pixmap would
    // fail here too, since pixelColor() outside an image returns an invalid colour with alpha 255.
    for (const char* name : {"Yellow", "", "goal"}) {
      QImage none = drawIcon(name).pixmap(24, 24).toImage();
      bool clear = true;
      for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) clear = clear && none.pixelColor(x, y).alpha() == 0;
      QVERIFY2(clear, name);
    }
  }
};

DOCK_SUITE(FitTest)
#include "fit_test.moc"
