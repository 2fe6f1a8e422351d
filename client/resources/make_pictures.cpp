// Draws the client's pictures (every PNG under :/Orva/Resources/image/) at
// the sizes the windows expect. Run by hand after a change; the output in
// client/resources/image/ is committed:
//   cmake --build build --target orva-make-pictures
//   build/bin/orva-make-pictures client/resources/image
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

// Output folder, set once in main before any picture is drawn; every save writes into it.
QString g_out;
// Count of pictures that could not be written; main turns any nonzero count into exit status 1.
int g_failures = 0;

void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
  }
  if (!img.save(g_out + "/" + name, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    ++g_failures;
  }
}

const QColor kBlue(55, 135, 215);
const QColor kDeepBlue(20, 70, 140);
const QColor kLight(230, 230, 230);

// A window background: a rounded (5 px) vertical gradient with a darker title band.
void windowBackground(QPainter& p, int w, int h, int band, const QColor& top, const QColor& bottom) {
  // The rounded shape serves both as the gradient fill and as the clip, so the title band and arcs
  // never paint into the transparent corners.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, w, h), 5, 5);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillPath(shape, g);
  p.save();
  p.setClipPath(shape);
  // The band is a 50-alpha black overlay on the gradient's top rows, so it darkens whatever
  // colours the window is given.
  p.fillRect(QRect(0, 0, w, band), QColor(0, 0, 0, 50));
  // a few soft arcs for depth
  p.setPen(QPen(QColor(255, 255, 255, 30), 2));
  // Ellipses centred below and right of the image (85% of the width, 110% of the height) whose
  // radii grow by 40 px and 30 px each step; for 455 x 355 the first is 136.5 x 177.5 round
  // (386.75, 390.5), and only their upper-left parts fall inside the clip.
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(w * 0.85, h * 1.1), w * 0.3 + i * 40, h * 0.5 + i * 30);
  p.restore();
}

// Two diagonals from corner to corner of r with round caps, so the strokes reach half a pen width
// past r.
void crossMark(QPainter& p, const QRectF& r, const QColor& c, qreal width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

void titleButtons() {
  struct Look {
    const char* suffix;
    QColor face;
  };
  // Three states per button, normal, mouse over and pressed; the suffix becomes part of the file
  // name, as in close_button_enter.png.
  const Look close[] = {{"normal", Qt::transparent}, {"enter", QColor(232, 17, 35)}, {"press", QColor(160, 10, 25)}};
  for (const Look& l : close)
    save(QString("close_button_%1.png").arg(l.suffix), 47, 22, [&](QPainter& p) {
      p.fillRect(QRect(0, 0, 47, 22), l.face);
      // A dark edge keeps the white cross visible on light windows too.
      if (l.face == Qt::transparent) crossMark(p, QRectF(19, 7, 9, 9), QColor(40, 40, 40), 3.4);
      // Drawn after the dark cross so the white one stays on top; the hover and press faces get
      // only the white cross.
      crossMark(p, QRectF(19, 7, 9, 9), Qt::white, 1.6);
    });
  // The soft faces are translucent white, brightening whatever lies beneath instead of replacing
  // it.
  const Look soft[] = {{"normal", Qt::transparent}, {"enter", QColor(255, 255, 255, 60)}, {"press", QColor(255, 255, 255, 110)}};
  for (const Look& l : soft) {
    save(QString("min_button_%1.png").arg(l.suffix), 33, 22, [&](QPainter& p) {
      p.fillRect(QRect(0, 0, 33, 22), l.face);
      p.setPen(QPen(Qt::white, 1.6));
      p.drawLine(QPointF(11, 13), QPointF(22, 13));
    });
    save(QString("min_button_%1_r.png").arg(l.suffix), 33, 22, [&](QPainter& p) {
      // The "_r" variant keeps the normal state transparent and turns the others into black at
      // half the alpha (60 becomes 30, 110 becomes 55), with a dark grey dash.
      p.fillRect(QRect(0, 0, 33, 22), l.face == Qt::transparent ? l.face : QColor(0, 0, 0, l.face.alpha() / 2));
      p.setPen(QPen(QColor(70, 70, 70), 1.6));
      p.drawLine(QPointF(11, 13), QPointF(22, 13));
    });
    save(QString("setting_button_%1.png").arg(l.suffix), 33, 22, [&](QPainter& p) {
      p.fillRect(QRect(0, 0, 33, 22), l.face);
      p.setPen(QPen(Qt::white, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(16.5, 11), 4.5, 4.5);
      // Eight 2 px ticks, one every 45 degrees, stand out between radius 5 and 7 from the 4.5 px
      // ring as gear teeth.
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(16.5, 11);
        p.rotate(45 * i);
        p.drawLine(QPointF(0, -5), QPointF(0, -7));
        p.restore();
      }
      p.drawEllipse(QPointF(16.5, 11), 1.5, 1.5);
    });
  }
}

void tipPictures() {
  // Four 16 x 16 frames: normal, hover, pressed, unused.
  save("errorclose.png", 64, 16, [](QPainter& p) {
    const QColor marks[] = {QColor(120, 120, 120), QColor(60, 60, 60), QColor(0, 0, 0), QColor(180, 180, 180)};
    for (int f = 0; f < 4; ++f) {
      // Frame f starts at x = 16f; only frames 1 and 2 get a white backing square, at alpha 120
      // and 200, inset 1 px in their cell.
      if (f == 1 || f == 2) p.fillRect(QRect(f * 16 + 1, 1, 14, 14), QColor(255, 255, 255, f == 1 ? 120 : 200));
      // Each cross spans 4.5 to 11.5 inside its cell, so it is centred on 8.
      crossMark(p, QRectF(f * 16 + 4.5, 4.5, 7, 7), marks[f], 1.5);
    }
  });
  save("errortip.png", 20, 20, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setBrush(Qt::white);
    // A 2 x 8 bar and a 2 px dot, both centred on x = 10 in the 20 px circle, form the exclamation
    // mark.
    p.drawRoundedRect(QRectF(9, 4.5, 2, 8), 1, 1);
    p.drawEllipse(QRectF(9, 13.5, 2, 2));
  });
}

void tabIcons() {
  // Shared by all five 56 x 56 tab icons: a 3 px light pen with round ends and joins, so the line
  // drawings match.
  const QPen pen(kLight, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  save("basic.png", 56, 56, [&](QPainter& p) {  // a window with lines
    p.setPen(pen);
    p.drawRoundedRect(QRectF(10, 12, 36, 32), 4, 4);
    p.drawLine(QPointF(10, 20), QPointF(46, 20));
    p.drawLine(QPointF(17, 28), QPointF(39, 28));
    p.drawLine(QPointF(17, 36), QPointF(32, 36));
  });
  save("account.png", 56, 56, [&](QPainter& p) {  // a person
    p.setPen(pen);
    p.drawEllipse(QPointF(28, 20), 8, 8);
    // From 0 to 180 degrees (in sixteenths) only the top half of the 32 x 24 ellipse is drawn,
    // giving the shoulders.
    p.drawArc(QRectF(12, 32, 32, 24), 0, 180 * 16);
  });
  save("transfer.png", 56, 56, [&](QPainter& p) {  // up and down arrows
    p.setPen(pen);
    p.drawLine(QPointF(20, 44), QPointF(20, 12));
    p.drawLine(QPointF(12, 20), QPointF(20, 12));
    p.drawLine(QPointF(28, 20), QPointF(20, 12));
    p.drawLine(QPointF(36, 12), QPointF(36, 44));
    p.drawLine(QPointF(28, 36), QPointF(36, 44));
    p.drawLine(QPointF(44, 36), QPointF(36, 44));
  });
  save("proxy.png", 56, 56, [&](QPainter& p) {  // a globe
    p.setPen(pen);
    p.drawEllipse(QPointF(28, 28), 17, 17);
    p.drawEllipse(QPointF(28, 28), 7, 17);
    p.drawLine(QPointF(11, 28), QPointF(45, 28));
  });
  save("advanced.png", 56, 56, [&](QPainter& p) {  // three sliders
    p.setPen(pen);
    for (int i = 0; i < 3; ++i) {
      const qreal y = 16 + i * 12;
      p.drawLine(QPointF(10, y), QPointF(46, y));
      p.setBrush(kLight);
      // Knob x per row is 20, 34 and 26, so the three sliders sit at different settings.
      p.drawEllipse(QPointF(i == 1 ? 34 : (i == 0 ? 20 : 26), y), 3.5, 3.5);
    }
  });
}

void backgrounds() {
  // The about window gets a 42 px title band, the other backgrounds 30 px.
  save("aboutbg.png", 522, 317, [](QPainter& p) { windowBackground(p, 522, 317, 42, kBlue, kDeepBlue); });
  save("login.png", 455, 355, [](QPainter& p) { windowBackground(p, 455, 355, 30, kBlue, kDeepBlue); });
  save("login_set.png", 455, 355, [](QPainter& p) {
    windowBackground(p, 455, 355, 30, QColor(245, 247, 250), QColor(215, 225, 238));
  });
  save("sync_dir_bg.png", 455, 355, [](QPainter& p) {
    windowBackground(p, 455, 355, 30, QColor(240, 244, 250), QColor(205, 218, 236));
  });
  save("bg.png", 457, 400, [](QPainter& p) { windowBackground(p, 457, 400, 30, kBlue, kDeepBlue); });
  // Faces in file order normal, hover, pressed: hover lighter and pressed darker than normal.
  const QColor faces[] = {QColor(70, 150, 225), QColor(95, 170, 240), QColor(35, 105, 180)};
  const char* names[] = {"button.png", "button_hover.png", "button_press.png"};
  for (int i = 0; i < 3; ++i)
    save(names[i], 70, 25, [&](QPainter& p) {
      p.setPen(QPen(QColor(255, 255, 255, 90), 1));
      p.setBrush(faces[i]);
      // Offsetting by 0.5 px with a 69 x 24 size puts the 1 px border on whole pixels inside the
      // 70 x 25 image.
      p.drawRoundedRect(QRectF(0.5, 0.5, 69, 24), 3, 3);
    });
}

// Outline: a tab from x 1.5 to 6, a 45 degree step down to y 5, then the body down to 13.5; the
// edge is the fill colour darkened by 140.
void folderIcon(QPainter& p, const QColor& c) {
  p.setPen(QPen(c.darker(140), 1));
  p.setBrush(c);
  QPainterPath path;
  path.moveTo(1.5, 3.5);
  path.lineTo(6, 3.5);
  path.lineTo(7.5, 5);
  path.lineTo(14.5, 5);
  path.lineTo(14.5, 13.5);
  path.lineTo(1.5, 13.5);
  path.closeSubpath();
  p.drawPath(path);
}

void person(QPainter& p, qreal x, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(x, 5), 2.5, 2.5);
  // The body is the top half of a 9 x 10 chord starting at y 8.5, so its flat base lands on y
  // 13.5, the folder's bottom edge.
  p.drawChord(QRectF(x - 4.5, 8.5, 9, 10), 0, 180 * 16);
}

void treeAndTrayIcons() {
  save("folder.png", 16, 16, [](QPainter& p) { folderIcon(p, QColor(240, 200, 80)); });
  save("mine.png", 16, 16, [](QPainter& p) { folderIcon(p, QColor(90, 160, 230)); });
  save("share_family.png", 16, 16, [](QPainter& p) {
    folderIcon(p, QColor(110, 190, 120));
    // A person over the folder's right side marks a shared folder; the next picture's two offset
    // people mark a group.
    person(p, 11, QColor(30, 90, 40));
  });
  save("group_family.png", 16, 16, [](QPainter& p) {
    folderIcon(p, QColor(230, 150, 90));
    person(p, 9, QColor(120, 60, 20));
    person(p, 12.5, QColor(120, 60, 20));
  });
  save("share.png", 16, 16, [](QPainter& p) { person(p, 8, QColor(60, 150, 80)); });
  save("group.png", 16, 16, [](QPainter& p) {
    person(p, 5, QColor(210, 120, 60));
    person(p, 11, QColor(210, 120, 60));
  });
  // Three overlapping circles on a rounded base bar form the cloud; the on and off icons differ
  // only in colour.
  auto cloud = [](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(11, 19), 7, 7);
    p.drawEllipse(QPointF(18, 14), 9, 9);
    p.drawEllipse(QPointF(24, 20), 6, 6);
    p.drawRoundedRect(QRectF(4, 19, 26, 8), 4, 4);
  };
  save("orva_on.png", 32, 32, [&](QPainter& p) { cloud(p, kBlue); });
  save("orva_off.png", 32, 32, [&](QPainter& p) { cloud(p, QColor(150, 150, 150)); });
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The output folder is required; without it the tool exits with status 2 and writes nothing.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  // mkpath also creates missing parent folders; its result is not checked, so an unwritable folder
  // shows up only as save failures.
  QDir().mkpath(g_out);
  titleButtons();
  tipPictures();
  tabIcons();
  backgrounds();
  treeAndTrayIcons();
  return g_failures == 0 ? 0 : 1;
}
