// Draws the tray menu's 16 x 16 icons into the folder given as argument (run
// by hand; the output is kept in image/ and listed in menu_icons.qrc).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// Renders one 16 x 16 image on a transparent background through the given painter callback, then
// saves it in the format taken from the file name's extension.
void draw(const QString& file, const std::function<void(QPainter&)>& paint) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  // The painter is ended before saving so all drawing is finished in the image.
  p.end();
  image.save(file);
}

// A filled 14 px circle inset 1 px, with a bold 11 px white glyph centred over the whole 16 px
// square; used for the help and about icons.
void letter(QPainter& p, const QColor& c, const QString& text) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  QFont f;
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
}

}  // namespace

int main(int argc, char** argv) {
  // A QGuiApplication has to exist before fonts can be used for the letter icons.
  QGuiApplication app(argc, argv);
  // Without an argument the icons are written to the current folder.
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const QColor blue(52, 120, 210), green(60, 160, 90), grey(110, 110, 120), red(200, 60, 50);
  draw(dir + "/syncdir.png", [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 180, 60));
    // A small tab rectangle overlapped by the body, both in one colour, so they read as one folder
    // shape.
    p.drawRoundedRect(QRectF(1, 3, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(1, 4.5, 14, 9.5), 1.5, 1.5);
  });
  draw(dir + "/home.png", [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    QPainterPath roof;
    roof.moveTo(8, 1.5);
    roof.lineTo(15, 8);
    roof.lineTo(1, 8);
    roof.closeSubpath();
    p.drawPath(roof);
    p.drawRect(QRectF(3.5, 8, 9, 6.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 10, 2.5, 4.5));
  });
  draw(dir + "/user.png", [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    p.drawRoundedRect(QRectF(2, 8.5, 12, 6.5), 3, 3);
  });
  draw(dir + "/set.png", [&](QPainter& p) {
    // Four 3 px bars 45 degrees apart give eight teeth; a grey disc then covers their middle and a
    // white dot makes the hole.
    p.setPen(QPen(grey, 3, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 4; ++i) {
      p.save();
      p.translate(8, 8);
      p.rotate(45 * i);
      p.drawLine(QPointF(-6.5, 0), QPointF(6.5, 0));
      p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4));
  });
  draw(dir + "/help.png", [&](QPainter& p) { letter(p, blue, "?"); });
  draw(dir + "/about.png", [&](QPainter& p) { letter(p, green, "i"); });
  draw(dir + "/update.png", [&](QPainter& p) {
    p.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree: the arc starts at 60 degrees and sweeps 280,
    // leaving an 80 degree gap at the upper right where the arrowhead sits.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    QPainterPath head;
    head.moveTo(9, 0.5);
    head.lineTo(14, 3.5);
    head.lineTo(9, 6.5);
    head.closeSubpath();
    p.drawPath(head);
  });
  draw(dir + "/quit.png", [&](QPainter& p) {
    p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Starts at 120 degrees and sweeps 300, leaving a 60 degree gap at the top, centred on the
    // vertical stroke drawn next.
    p.drawArc(QRectF(2, 2.5, 12, 12), 120 * 16, 300 * 16);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
  });
  return 0;
}
