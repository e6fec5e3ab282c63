/*
 * Draws each form node as a Qt widget and turns mouse input on controls into the host's actions. A
 * `QtFormNodeWidget` is made for one `NodeKind`; `bind` then points it at a `Node`, held by
 * pointer and not owned, together with an opacity, a disabled flag and a one-line flag.
 * `paintEvent` dispatches on the node's kind to one painting routine, and `retire` detaches the
 * node and schedules the widget's deletion. Child widgets are made only when needed: a scroll area
 * for scroll nodes, a rich-text label for texts with runs, an empty footer marker for sections,
 * and a timer that redraws the indeterminate spinner. Clicks go from press to release to
 * `activate`, which calls the renderer's host by the node's identity, while `QtFocusRing` paints a
 * rounded outline in a colour it is given.
 */
#include "Platform/Linux/Qt/QtFormNodeWidget.h"

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Forms/FormColors.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Forms/FormMetrics.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtFormAccessible.h"
#include "Platform/Linux/Qt/QtFormRenderer.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"
#include "Platform/Linux/Qt/QtViewPainter.h"

namespace platform::linuxbackend {

using forms::Node;
using forms::NodeKind;

// A node with no colour scheme counts as dark.
bool isDark(const Node& node) {
  return node.colorScheme().value_or(forms::ColorScheme::dark) == forms::ColorScheme::dark;
}

// Falls back to the system blue when the node sets no accent.
QColor accentColour(const Node& node) {
  return toQColor(node.accentColor().value_or(Color::systemBlue()));
}

// The platform's overlay-like scroller: a thin handle over the form's own backdrop, light on a
// dark scheme and dark on a light one (the toolkit's default bar is light whatever the form).
void styleScrollBar(QScrollBar* bar, bool dark) {
  // The first `arg` fills `%1` with the handle colour and the second fills `%2` with the bar
  // width.
  QString sheet =
      QStringLiteral(
          "QScrollBar:vertical{background:transparent;width:%2px;margin:0;border:none}"
          "QScrollBar::handle:vertical{background:%1;border-radius:3px;min-height:24px;"
          "margin:2px}"
          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;"
          "background:none}"
          "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}")
          .arg(dark ? QStringLiteral("rgba(255,255,255,90)") : QStringLiteral("rgba(0,0,0,80)"))
          .arg(static_cast<int>(forms::FormMetrics::scrollBarWidth));
  // `bind` calls this every time, so the sheet is only set again when the scheme has changed.
  if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

namespace {

QColor textColour(const Node& node) {
  // The node's own foreground wins; otherwise the primary text colour for its scheme.
  return toQColor(node.foreground().value_or(forms::FormColors::primaryText(isDark(node))));
}

QColor secondaryColour(const Node& node) {
  return toQColor(forms::FormColors::secondaryText(isDark(node)));
}

// Only these four kinds take the mouse and show the pointing cursor; other kinds let clicks pass
// through to what lies beneath them.
bool isControl(NodeKind kind) {
  return kind == NodeKind::button || kind == NodeKind::link || kind == NodeKind::toggle ||
         kind == NodeKind::picker;
}

// Builds the outline of a shape in `r`. A rounded rectangle's radius is clamped to half the
// shorter side, so radius 10 in a 12×40 rect becomes 6; a capsule always uses half the shorter
// side; a circle is the largest one centred in `r`.
QPainterPath shapePath(forms::ShapeKind kind, QRectF r, double cornerRadius) {
  QPainterPath path;
  switch (kind) {
    case forms::ShapeKind::rectangle:
      path.addRect(r);
      break;
    case forms::ShapeKind::roundedRectangle: {
      double radius = std::min({cornerRadius, r.width() / 2, r.height() / 2});
      path.addRoundedRect(r, radius, radius);
      break;
    }
    case forms::ShapeKind::capsule: {
      double radius = std::min(r.width(), r.height()) / 2;
      path.addRoundedRect(r, radius, radius);
      break;
    }
    case forms::ShapeKind::circle: {
      double side = std::min(r.width(), r.height());
      path.addEllipse(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
      break;
    }
  }
  return path;
}

// A named symbol of the desktop layer, centred in its square.
void paintSymbol(QPainter& p, const std::string& name, QRectF r, const QColor& colour) {
  p.setRenderHint(QPainter::Antialiasing);
  // The symbol gets a square of the shorter side, centred, then inset by 8% on every side: a 20×30
  // rect gives a 20 square and a 16.8 box. A symbol the desktop layer cannot find draws nothing.
  double side = std::min(r.width(), r.height());
  QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
  box.adjust(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08);
  if (auto image = Image::systemSymbol(name)) paintImage(p, *image, box, colour);
}

}  // namespace

QtFormNodeWidget::QtFormNodeWidget(QtFormRenderer& renderer, QWidget* parent, NodeKind kind)
    : QWidget(parent), renderer_(renderer), kind_(kind) {
  // Widgets that are not controls stay transparent to the mouse, except scroll nodes and texts
  // with links, which turn this off below.
  setAttribute(Qt::WA_TransparentForMouseEvents, !isControl(kind));
  if (kind == NodeKind::scroll) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content keeps whatever size is set on it instead of being stretched to the viewport.
    scroll_->setWidgetResizable(false);
    // The form's keyboard belongs to the form, not to the scroll area.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content widget has no parent here; `setWidget` makes the scroll area its owner.
    content_ = new QWidget();
    scroll_->setWidget(content_);
    // The form draws no backdrop of its own: the window's shows through.
    for (QWidget* layer : {static_cast<QWidget*>(scroll_), scroll_->viewport(), content_}) {
      layer->setAutoFillBackground(false);
      QPalette palette = layer->palette();
      palette.setColor(QPalette::Window, Qt::transparent);
      palette.setColor(QPalette::Base, Qt::transparent);
      layer->setPalette(palette);
    }
    // The scroll area needs the mouse for the wheel and the bar, so a scroll node is never
    // transparent to it.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
}

void QtFormNodeWidget::bind(const Node& node, double opacity, bool disabled, bool oneLine) {
  // The node is kept by pointer, so it must stay alive until the next `bind` or `retire`.
  node_ = &node;
  oneLine_ = oneLine;
  opacity_ = opacity;
  disabled_ = disabled;
  if (isControl(kind_)) {
    // A disabled control keeps the plain arrow, so the pointer never promises a click that
    // `activate` would ignore.
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setMouseTracking(true);
  }
  // Readers take names and hints from the host's elements (`QtFormNodeAccessible`), never
  // from the widget's own: setting those would make its element before the widget shows, and
  // readers would keep it as never visible.
  bindLinks(node);
  bindFooter(node);
  syncSpinner();
  if (scroll_) {
    // Matched to the widget on each bind as well as on each resize.
    scroll_->setGeometry(rect());
    scroll_->setVerticalScrollBarPolicy(node.showsScrollIndicators() ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleScrollBar(scroll_->verticalScrollBar(), isDark(node));
  }
  QWidget::update();
}

void QtFormNodeWidget::retire() {
  // Hiding first and clearing the node makes `syncSpinner` drop the timer; `deleteLater` defers
  // the deletion to the event loop, so this can be called from within the widget's own event
  // handling.
  hide();
  node_ = nullptr;
  syncSpinner();
  deleteLater();
}

void QtFormNodeWidget::resizeEvent(QResizeEvent*) {
  // Children follow the widget's size, and the footer marker is moved back to the bottom edge.
  if (scroll_) scroll_->setGeometry(rect());
  if (links_) links_->setGeometry(rect());
  placeFooter();
}

void QtFormNodeWidget::paintEvent(QPaintEvent*) {
  // Nothing is drawn while unbound or while the host hides the node.
  if (!node_ || renderer_.host()->isEffectivelyHidden(*node_)) return;
  QPainter p(this);
  // The opacity applies to everything this widget paints.
  p.setOpacity(opacity_);
  p.setRenderHint(QPainter::Antialiasing);
  const Node& n = *node_;
  QRectF r = QRectF(rect());
  switch (n.kind()) {
    case NodeKind::text:
      // When the label shows the linked text, painting the text here as well would draw it twice.
      if (!links_) paintText(p, n, r);
      break;
    case NodeKind::link:
      paintText(p, n, r);
      break;
    case NodeKind::symbol:
      paintSymbol(p, n.text(), r, textColour(n));
      break;
    case NodeKind::image:
      if (n.image()) {
        if (n.clipCornerRadius()) {
          p.setClipPath(shapePath(forms::ShapeKind::roundedRectangle, r, *n.clipCornerRadius()));
        }
        paintImage(p, *n.image(), r, textColour(n));
      }
      break;
    case NodeKind::shape:
      paintShape(p, n, r);
      break;
    case NodeKind::canvas:
      paintCanvas(p, n, r);
      break;
    case NodeKind::button:
      paintButton(p, n, r);
      break;
    case NodeKind::toggle:
      paintToggle(p, n, r);
      break;
    case NodeKind::picker:
    // Labelled content shares the picker's painting; only a picker adds the value box.
    case NodeKind::labeledContent:
      paintLabeled(p, n, r);
      break;
    case NodeKind::progress:
      paintProgress(p, n, r);
      break;
    case NodeKind::divider:
      // The divider is a one-pixel line across the middle of the widget.
      p.fillRect(QRectF(r.left(), r.center().y(), r.width(), 1),
                 isDark(n) ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30));
      break;
    case NodeKind::section:
      paintSection(p, n, r);
      break;
    default:
      break;
  }
}

void QtFormNodeWidget::mousePressEvent(QMouseEvent* event) {
  // Only a left press on a control is taken; `pressed_` drives the darkened look in `paintButton`.
  if (event->button() != Qt::LeftButton || !isControl(kind_))
    return QWidget::mousePressEvent(event);
  pressed_ = true;
  QWidget::update();
}

void QtFormNodeWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only if the press began here; releasing outside the widget cancels the click,
  // and so does a node unbound meanwhile.
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  QWidget::update();
  if (!rect().contains(event->position().toPoint()) || !node_) return;
  activate();
}

void QtFormNodeWidget::openMenu() {
  // Builds a menu of the picker's options with the current selection checked.
  if (!node_ || node_->kind() != NodeKind::picker) return;
  auto* menu = new QMenu(this);
  // The menu frees itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto onSelect = node_->onSelect();
  for (const auto& [tag, title] : node_->options()) {
    QAction* action = menu->addAction(qs(title));
    action->setCheckable(true);
    action->setChecked(tag == node_->selection());
    // Each action keeps its own copies of the tag and of `onSelect`, so choosing works even if the
    // node is rebound while the menu is open.
    std::string chosen = tag;
    QObject::connect(action, &QAction::triggered, [onSelect, chosen] {
      if (onSelect) onSelect(chosen);
    });
  }
  // Readers hear the focus back on the picker, with its value, once the menu has gone.
  std::weak_ptr<int> alive = renderer_.alive_;
  QtFormRenderer* renderer = &renderer_;
  QObject::connect(menu, &QMenu::aboutToHide, [alive, renderer] {
    // Only when accessibility is active and an environment exists.
    if (!QAccessible::isActive() || !hasEnvironment()) return;
    env().mainLoop->post([alive, renderer] {
      if (alive.lock()) renderer->readers().reportFocus(true);
    });
  });
  // Never exec(): our loop keeps running while the menu is open. It opens on the chosen
  // option, which readers hear.
  menu->popup(mapToGlobal(QPoint(0, height())));
  for (QAction* action : menu->actions()) {
    // Highlights the checked option, so the menu opens on the current value.
    if (action->isChecked()) menu->setActiveAction(action);
  }
}

void QtFormNodeWidget::bindLinks(const Node& node) {
  // Only a text node with runs gets a label; for any other node an existing label is deleted.
  if (node.kind() != NodeKind::text || node.runs().empty()) {
    delete links_;
    links_ = nullptr;
    return;
  }
  if (!links_) {
    links_ = new QLabel(this);
    links_->setTextFormat(Qt::RichText);
    links_->setWordWrap(true);
    // Links are not opened by Qt; the `linkActivated` handler below opens them through the desktop
    // workspace.
    links_->setOpenExternalLinks(false);
    links_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    links_->setGeometry(rect());
    // The label needs the mouse to receive link clicks, so this widget stops being transparent to
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QObject::connect(links_, &QLabel::linkActivated, [](const QString& address) {
      // An address that does not parse, or a missing desktop, leaves the click without effect.
      auto url = URL::parse(address.toStdString());
      if (url && hasEnvironment() && env().desktop) env().desktop->workspace().openLink(*url);
    });
    links_->show();
  }
  QColor text = toQColor(forms::FormColors::textColor(node));
  QColor link = toQColor(forms::FormColors::linkColor(node));
  QString html;
  for (const auto& run : node.runs()) {
    // Every run is HTML-escaped, so its text can never be read as markup.
    QString piece = qs(run.text).toHtmlEscaped();
    if (run.url) {
      html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                  .arg(qs(run.url->absoluteString()).toHtmlEscaped(), link.name(QColor::HexArgb),
                       piece);
    } else {
      html += piece;
    }
  }
  Qt::Alignment align =
      node.multilineTextAlignment() == forms::TextAlignment::center     ? Qt::AlignHCenter
      : node.multilineTextAlignment() == forms::TextAlignment::trailing ? Qt::AlignRight
                                                                        : Qt::AlignLeft;
  links_->setAlignment(align | Qt::AlignVCenter);
  links_->setFont(toQFont(node.font().value_or(forms::FormLayout::defaultFont())));
  QPalette palette = links_->palette();
  palette.setColor(QPalette::WindowText, text);
  links_->setPalette(palette);
  // The text is set only when the markup has changed.
  if (links_->text() != html) links_->setText(html);
}

void QtFormNodeWidget::bindFooter(const Node& node) {
  // Only a section with a non-empty footer gets the marker; for any other node an existing marker
  // is deleted.
  bool wanted = node.kind() == NodeKind::section && node.footer() && !node.footer()->empty();
  if (!wanted) {
    delete footer_;
    footer_ = nullptr;
    return;
  }
  if (!footer_) {
    footer_ = new QWidget(this);
    footer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    footer_->show();
  }
  // The marker carries the footer's identity, the section's identity plus "/footer": a section
  // "settings" gives "settings/footer".
  footer_->setProperty(kFormFooterProperty, qs(node.identity() + "/footer"));
  placeFooter();
}

void QtFormNodeWidget::placeFooter() {
  if (!footer_ || !node_) return;
  // The footer height is rounded up, so 17.2 becomes 18. The marker sits on the bottom edge, 4
  // pixels in from the left, and both its top and its width are clamped at zero when the widget is
  // smaller.
  int height = static_cast<int>(std::ceil(forms::FormLayout::sectionFooterHeight(*node_)));
  footer_->setGeometry(4, std::max(0, this->height() - height), std::max(0, width() - 4), height);
}

void QtFormNodeWidget::syncSpinner() {
  // The timer lives only for an indeterminate progress (one with no value) that is visible and not
  // hidden by the host; this is checked on each bind and on retire.
  bool wanted = node_ && node_->kind() == NodeKind::progress && !node_->progressValue() &&
                isVisible() && !renderer_.host()->isEffectivelyHidden(*node_);
  if (wanted && !spinTimer_) {
    spinTimer_ = new QTimer(this);
    // A 50 ms interval gives about twenty redraws a second; the clock restarts whenever a timer is
    // made.
    spinTimer_->setInterval(50);
    QObject::connect(spinTimer_, &QTimer::timeout, this, [this] { QWidget::update(); });
    spinTimer_->start();
    spinClock_.start();
  } else if (!wanted && spinTimer_) {
    // Deleting the timer also stops it.
    delete spinTimer_;
    spinTimer_ = nullptr;
  }
}

void QtFormNodeWidget::activate() {
  if (!node_) return;
  auto host = renderer_.host();
  const Node& n = *node_;
  // A disabled node ignores activation whatever its kind.
  if (host->isEffectivelyDisabled(n)) return;
  std::string identity = n.identity();
  // Buttons and links are tapped by identity, toggles activated by identity, and pickers open
  // their menu; every other kind does nothing.
  switch (n.kind()) {
    case NodeKind::button:
    case NodeKind::link:
      host->tapIdentity(identity);
      break;
    case NodeKind::toggle:
      host->activate(identity);
      break;
    case NodeKind::picker:
      openMenu();
      break;
    default:
      break;
  }
}

bool QtFormNodeWidget::reachable() const {
  // True only when bound, enabled, shown by the host, clickable on screen, with no dialog window
  // open on the renderer, and with an application that accepts events for the renderer's window.
  if (!node_) return false;
  auto host = renderer_.host();
  if (host->isEffectivelyDisabled(*node_) || host->isEffectivelyHidden(*node_)) return false;
  if (!clickableOnScreen(this) || renderer_.dialogWindow()) return false;
  auto window = renderer_.window();
  // With no window, the widget is never reachable.
  return window && env().desktop->application().acceptsEventsFor(*window);
}

bool QtFormNodeWidget::hostedViewReachable() const {
  // A hosted view is not checked for being disabled or hidden, nor for whether its window accepts
  // events.
  return node_ && kind_ == NodeKind::nativeView && clickableOnScreen(this) &&
         !renderer_.dialogWindow();
}

void QtFormNodeWidget::choose(const std::string& tag) {
  // Picks an option directly, without the menu; ignored for a node that is not a picker or is
  // disabled. The tag is not checked against the options.
  if (!node_ || node_->kind() != NodeKind::picker ||
      renderer_.host()->isEffectivelyDisabled(*node_))
    return;
  if (auto onSelect = node_->onSelect()) onSelect(tag);
}

void QtFormNodeWidget::paintText(QPainter& p, const Node& n, const QRectF& r) {
  QFont font = toQFont(n.font().value_or(forms::FormLayout::defaultFont()));
  p.setFont(font);
  p.setPen(toQColor(forms::FormColors::textColor(n)));
  // A link shows its title and a text shows its text.
  QString text = qs(n.kind() == NodeKind::link ? n.title() : n.text());
  // Lines align among themselves by the text's alignment; the block sits in its frame by
  // the frame's alignment, centred vertically.
  Qt::Alignment lines = Qt::AlignLeft;
  if (n.multilineTextAlignment() == forms::TextAlignment::center) lines = Qt::AlignHCenter;
  if (n.multilineTextAlignment() == forms::TextAlignment::trailing) lines = Qt::AlignRight;
  Qt::Alignment block = Qt::AlignHCenter;
  if (n.frame().alignment == forms::HorizontalAlignment::leading) block = Qt::AlignLeft;
  if (n.frame().alignment == forms::HorizontalAlignment::trailing) block = Qt::AlignRight;
  // A one-line text is elided to the width: middle truncation elides in the middle, head
  // truncation at the start, and anything else at the end.
  if (oneLine_) {
    Qt::TextElideMode mode = n.truncation() == forms::Truncation::middle ? Qt::ElideMiddle
                             : n.truncation() == forms::Truncation::head ? Qt::ElideLeft
                                                                         : Qt::ElideRight;
    text = QFontMetricsF(font).elidedText(text, mode, r.width());
    p.drawText(r, static_cast<int>(block | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    return;
  }
  // A wrapped text without a frame of its own is as wide as the layout measured it; Qt's
  // lines may come out a little narrower, and then they keep to the text's own edge rather
  // than drift towards the middle of it.
  const auto& f = n.frame();
  // With no width constraints in its frame, the block follows the lines' own alignment.
  if (!f.width && !f.minWidth && !f.maxWidth) block = lines;
  // Measures the wrapped text at the frame's width. The block is centred vertically, and a block
  // taller than the frame starts at its top: a height of 24 in a 40 frame starts 8 down.
  QRectF needed =
      QFontMetricsF(font).boundingRect(r, static_cast<int>(lines) | Qt::TextWordWrap, text);
  QRectF place(r.left(), r.top() + std::max(0.0, (r.height() - needed.height()) / 2), r.width(),
               needed.height());
  if (block == Qt::AlignHCenter) {
    // Centred: a 150-wide block in a 200-wide frame starts 25 in.
    place.setLeft(r.left() + (r.width() - needed.width()) / 2);
  } else if (block == Qt::AlignRight) {
    place.setLeft(r.right() - needed.width());
  }
  // `setLeft` moves only the left edge, so the width is set back to the measured one afterwards.
  place.setWidth(needed.width());
  p.drawText(place, static_cast<int>(lines | Qt::AlignTop) | Qt::TextWordWrap, text);
}

void QtFormNodeWidget::paintShape(QPainter& p, const Node& n, const QRectF& r) {
  const auto& s = n.shape();
  // The fill always covers the whole rect; the stroke is drawn after it, on top.
  if (s.fill) p.fillPath(shapePath(s.kind, r, s.cornerRadius), toQColor(*s.fill));
  if (s.stroke) {
    // A stroke drawn inside is inset by half its width, and the corner radius shrinks by the same
    // amount: width 4 and radius 10 give an inset of 2 and a radius of 8.
    double inset = s.strokeInside ? s.lineWidth / 2 : 0;
    QRectF edge = r.adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(toQColor(*s.stroke), s.lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shapePath(s.kind, edge, std::max(0.0, s.cornerRadius - inset)));
  }
}

void QtFormNodeWidget::paintCanvas(QPainter& p, const Node& n, const QRectF& r) {
  if (!n.draw()) return;
  // The canvas is sized to the widget, and its default colour is the node's foreground, else
  // near-white on dark or near-black on light.
  forms::Canvas canvas(
      {r.width(), r.height()},
      n.foreground().value_or(isDark(n) ? Color::sRGB(1, 1, 1, 0.88) : Color::sRGB(0, 0, 0, 0.85)));
  // The node's draw callback records fills; each fill becomes a Qt path, element by element.
  n.draw()(canvas);
  for (const auto& fill : canvas.fills()) {
    QPainterPath path;
    path.setFillRule(fill.rule == forms::FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    for (const auto& e : fill.path.elements()) {
      switch (e.kind) {
        case forms::PathElement::Kind::move:
          path.moveTo(e.point.x, e.point.y);
          break;
        case forms::PathElement::Kind::line:
          path.lineTo(e.point.x, e.point.y);
          break;
        case forms::PathElement::Kind::curve:
          path.cubicTo(e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.point.x,
                       e.point.y);
          break;
        case forms::PathElement::Kind::close:
          path.closeSubpath();
          break;
      }
    }
    // The antialiasing hint is set per fill and stays as the last fill left it.
    p.setRenderHint(QPainter::Antialiasing, fill.antialiased);
    // A positive line width strokes the path with round caps and joins; otherwise the path is
    // filled.
    if (fill.lineWidth > 0) {
      QPen pen(toQColor(fill.color), fill.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.strokePath(path, pen);
    } else {
      p.fillPath(path, toQColor(fill.color));
    }
  }
}

void QtFormNodeWidget::paintButton(QPainter& p, const Node& n, const QRectF& r) {
  // Plain and link buttons draw no backdrop; a prominent one has a fixed corner radius of 6, and
  // every other style uses the metrics' radius.
  switch (n.buttonStyle()) {
    case forms::ButtonStyle::plain:
    case forms::ButtonStyle::link:
      break;
    case forms::ButtonStyle::borderedProminent:
      // The half-pixel inset keeps the antialiased edge within the widget.
      p.fillPath(shapePath(forms::ShapeKind::roundedRectangle, r.adjusted(0.5, 0.5, -0.5, -0.5), 6),
                 toQColor(forms::FormColors::prominentButtonFill(n)));
      break;
    default:
      p.fillPath(shapePath(forms::ShapeKind::roundedRectangle, r.adjusted(0.5, 0.5, -0.5, -0.5),
                           forms::FormMetrics::buttonCornerRadius),
                 toQColor(forms::FormColors::borderedButtonFill(isDark(n))));
      break;
  }
  // The plain pressed look: the label darkens while the pointer holds it.
  if (pressed_)
    p.fillPath(shapePath(forms::ShapeKind::roundedRectangle, r, 8), QColor(0, 0, 0, 50));
}

void QtFormNodeWidget::paintToggle(QPainter& p, const Node& n, const QRectF& r) {
  using M = forms::FormMetrics;
  // The switch sits on the right edge, centred vertically; the label gets the rest minus the gap,
  // clamped at zero.
  QRectF knobTrack(r.right() - M::switchWidth, r.center().y() - M::switchHeight / 2, M::switchWidth,
                   M::switchHeight);
  QRectF label(r.left(), r.top(), std::max(0.0, r.width() - M::switchWidth - M::labelGap),
               r.height());
  p.setFont(toQFont(n.font().value_or(forms::FormLayout::defaultFont())));
  p.setPen(textColour(n));
  p.drawText(label, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextWordWrap,
             qs(n.text()));
  p.setPen(Qt::NoPen);
  p.setBrush(n.isOn() ? accentColour(n)
                      : (isDark(n) ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 40)));
  p.drawRoundedRect(knobTrack, M::switchHeight / 2, M::switchHeight / 2);
  p.setBrush(Qt::white);
  // The knob is inset equally on every side: a track 24 high with a 20 knob leaves 2. It sits on
  // the right when on and on the left when off.
  double gap = (M::switchHeight - M::switchKnob) / 2;
  double x = n.isOn() ? knobTrack.right() - gap - M::switchKnob : knobTrack.left() + gap;
  p.drawEllipse(QRectF(x, knobTrack.top() + gap, M::switchKnob, M::switchKnob));
}

void QtFormNodeWidget::paintLabeled(QPainter& p, const Node& n, const QRectF& r) {
  p.setFont(toQFont(n.font().value_or(forms::FormLayout::defaultFont())));
  p.setPen(textColour(n));
  p.drawText(r, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), qs(n.text()));
  if (n.kind() != NodeKind::picker) return;
  std::string current;
  // The shown value is the title of the last option whose tag matches the selection, or empty when
  // none does.
  for (const auto& [tag, title] : n.options()) {
    if (tag == n.selection()) current = title;
  }
  QFontMetricsF metrics(p.font());
  // The box is as wide as the value's text plus the chrome, right-aligned and centred vertically.
  double width = metrics.horizontalAdvance(qs(current)) + forms::FormMetrics::pickerChrome;
  double height = metrics.height() + forms::FormMetrics::pickerExtraHeight;
  QRectF box(r.right() - width, r.center().y() - height / 2, width, height);
  p.setPen(Qt::NoPen);
  p.setBrush(toQColor(forms::FormColors::pickerBoxFill(isDark(n))));
  p.drawRoundedRect(box, forms::FormMetrics::pickerCornerRadius,
                    forms::FormMetrics::pickerCornerRadius);
  p.setPen(textColour(n));
  // The value text starts at the inset and stops before the arrow's space; the arrow is drawn 6
  // pixels in from the right.
  p.drawText(box.adjusted(forms::FormMetrics::pickerTextInset, 0,
                          -forms::FormMetrics::pickerArrowWidth, 0),
             static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), qs(current));
  p.drawText(box.adjusted(0, 0, -6, 0), static_cast<int>(Qt::AlignRight | Qt::AlignVCenter),
             QStringLiteral("\u2304"));
}

void QtFormNodeWidget::paintProgress(QPainter& p, const Node& n, const QRectF& r) {
  QColor colour = textColour(n);
  // With a value, a 6-pixel track is filled in proportion to the value clamped to 0–1: 0.4 of a
  // 200-wide track fills 80.
  if (n.progressValue()) {
    QRectF track(r.left(), r.center().y() - 3, r.width(), 6);
    p.fillPath(shapePath(forms::ShapeKind::capsule, track, 3), QColor(128, 128, 128, 70));
    QRectF done = track;
    done.setWidth(track.width() * std::clamp(*n.progressValue(), 0.0, 1.0));
    p.fillPath(shapePath(forms::ShapeKind::capsule, done, 3), accentColour(n));
    return;
  }
  // The ring is the smallest of the width, the height and the spinner's side, less 2; small
  // controls get a 1.5 pen and others 2.
  double side =
      std::min({r.width(), r.height(), forms::FormLayout::spinnerSide(n.controlSize())}) - 2;
  QRectF ring(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
  QPen pen(colour, n.controlSize() == forms::ControlSize::small ? 1.5 : 2);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // A turn a second, from the clock rather than a frame count, so no frame is stale.
  int start = spinTimer_ ? static_cast<int>(-(spinClock_.elapsed() % 1000) * 360 / 1000) : 0;
  p.drawArc(ring, (90 + start) * 16, 270 * 16);
}

void QtFormNodeWidget::paintSection(QPainter& p, const Node& n, const QRectF& r) {
  double header = forms::FormLayout::sectionHeaderHeight(n);
  double footer = forms::FormLayout::sectionFooterHeight(n);
  QColor caption = secondaryColour(n);
  p.setFont(toQFont(forms::FormLayout::defaultFont()));
  p.setPen(caption);
  // The header caption is drawn only when the header has height, 4 pixels in, in the secondary
  // colour.
  if (header > 0) p.drawText(QRectF(r.left() + 4, r.top(), r.width(), header), qs(n.text()));
  // The group's rounded fill spans the space between header and footer; the footer text sits 4
  // pixels below it.
  QRectF group(r.left(), r.top() + header, r.width(), r.height() - header - footer);
  p.fillPath(
      shapePath(forms::ShapeKind::roundedRectangle, group, forms::FormMetrics::sectionCornerRadius),
      toQColor(forms::FormColors::sectionGroupFill(isDark(n))));
  if (footer > 0) {
    p.setPen(caption);
    p.drawText(QRectF(r.left() + 4, group.bottom() + 4, r.width(), footer), qs(*n.footer()));
  }
}

QtFocusRing::QtFocusRing(QWidget* parent) : QWidget(parent) {
  // The ring is an overlay that never takes the mouse or the focus.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void QtFocusRing::setColour(const QColor& colour) {
  // Repaints only when the colour changes.
  if (colour_ == colour) return;
  colour_ = colour;
  update();
}

void QtFocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The outline is inset by half the pen width, so the whole stroke stays within the widget.
  double w = forms::FormMetrics::focusRingWidth;
  p.setPen(QPen(colour_, w));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shapePath(forms::ShapeKind::roundedRectangle,
                       QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 9));
}

}  // namespace platform::linuxbackend
