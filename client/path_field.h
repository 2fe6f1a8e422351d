#pragma once
// PathField: a read-only line edit for a folder path. While the path is wider
// than the field and the field has no focus, it draws the path elided in the
// middle, so that both its start and its last folder stay in sight; the
// tooltip holds the whole path. text() is always the whole path.
#include <QLineEdit>

class PathField : public QLineEdit {
  Q_OBJECT

 public:
  explicit PathField(QWidget* parent = nullptr);
  // The text as the field draws it now.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect textRect() const;
};
