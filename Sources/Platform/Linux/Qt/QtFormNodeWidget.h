#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>
#include <string>

#include "Platform/Forms/FormNode.h"

class QLabel;
class QPainter;
class QScrollArea;
class QScrollBar;
class QTimer;

namespace platform::linuxbackend {

class QtFormRenderer;

// Whether the node draws in the dark scheme (the default), and the colours the renderer draws
// its own parts in there.
bool isDark(const forms::Node& node);
QColor accentColour(const forms::Node& node);
// The platform's overlay-like scroller over the form's own backdrop.
void styleScrollBar(QScrollBar* bar, bool dark);

// One node on screen. Widgets are flat siblings in their container (the root, or a scroll
// view's content), back to front in the tree's order, so a control's label and background
// are drawn above the control's own widget and let the clicks through to it.
class QtFormNodeWidget final : public QWidget {
 public:
  QtFormNodeWidget(QtFormRenderer& renderer, QWidget* parent, forms::NodeKind kind);

  forms::NodeKind kind() const { return kind_; }
  QWidget* content() const { return content_; }
  QScrollArea* scrollArea() const { return scroll_; }
  const forms::Node* node() const { return node_; }
  bool isSpinning() const { return spinTimer_ != nullptr; }
  // The widget that stands for a section's footer, for readers.
  QWidget* footerWidget() const { return footer_; }

  void bind(const forms::Node& node, double opacity, bool disabled, bool oneLine);
  // The node is gone from the form: hidden at once, and its widget deleted on a later turn of the
  // loop, while readers may still ask its element anything. Nothing may reach the node then.
  void retire();

  // Opens a picker's menu under it (a click, or Space and Return on the focused picker).
  void openMenu();
  // What a click on the control does (a reader's action does the same, through the main loop).
  void activate();
  // Whether a click could reach the control now: still on the form, enabled and shown, its
  // window on screen, no dialog of its form up (which takes the form's clicks), no other
  // window's modal session running. A reader's action is let through only then.
  bool reachable() const;
  // The same for a view the node hosts, whose controls take their own clicks (the view's own
  // rules, its window's modal session among them, apply on top).
  bool hostedViewReachable() const;
  // What choosing an option in a picker's menu does.
  void choose(const std::string& tag);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override { syncSpinner(); }
  void hideEvent(QHideEvent*) override { syncSpinner(); }
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A text with inline links is drawn by a rich-text label, whose links open through the
  // workspace (never by Qt's own URL handling).
  void bindLinks(const forms::Node& node);
  // A section's footer is drawn with the section, but a reader needs an element where it
  // stands: an empty widget over it that carries its words.
  void bindFooter(const forms::Node& node);
  void placeFooter();
  // An indeterminate spinner turns only while it is on screen: no timer otherwise.
  void syncSpinner();

  void paintText(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintShape(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintCanvas(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintButton(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintToggle(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintLabeled(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintProgress(QPainter& p, const forms::Node& n, const QRectF& r);
  void paintSection(QPainter& p, const forms::Node& n, const QRectF& r);

  QtFormRenderer& renderer_;
  forms::NodeKind kind_;
  const forms::Node* node_ = nullptr;
  double opacity_ = 1;
  bool disabled_ = false;
  bool pressed_ = false;
  bool oneLine_ = false;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* links_ = nullptr;
  QWidget* footer_ = nullptr;
  QTimer* spinTimer_ = nullptr;
  QElapsedTimer spinClock_;
};

// The focus ring, in the focused control's accent colour, just outside its edge. A widget of its
// own above every other: a control's background and label are drawn above the control's own
// widget and would hide a ring it painted itself.
class QtFocusRing final : public QWidget {
 public:
  explicit QtFocusRing(QWidget* parent);
  void setColour(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
};

}  // namespace platform::linuxbackend
