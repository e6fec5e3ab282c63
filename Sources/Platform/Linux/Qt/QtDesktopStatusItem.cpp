// QtDesktop: the status item as a tray icon that follows its model before each wait.
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdint>

#include <xcb/xcb.h>

#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/Menu.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Linux/Qt/QtDesktop.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtViewPainter.h"

namespace platform::linuxbackend {

namespace {

// The sides trays ask for: 16 px to 48 px, twice that on a scaled screen. Each is drawn for
// itself; one side scaled to another blurs the rim into a grey that hardly shows on a light
// panel, or leaves the icon small or soft.
constexpr int kTrayIconSides[] = {16, 20, 22, 24, 28, 32, 40, 44, 48, 64, 96};

// The second press of a double click on the tray icon goes to the menu its first press opened
// (a pop-up takes every press while it is open), and lands outside it: the menu would close as
// soon as it opened. A press on the icon within the double-click interval is the double click's.
class SecondPressOnTheIcon final : public QObject {
 public:
  SecondPressOnTheIcon(QMenu* menu, QRect icon) : QObject(menu), icon_(icon) {
    opened_.start();
    menu->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
      return false;
    if (opened_.elapsed() > QGuiApplication::styleHints()->mouseDoubleClickInterval()) return false;
    return icon_.contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  }

 private:
  QRect icon_;
  QElapsedTimer opened_;
};

QImage tinted(const QImage& mask, const QColor& colour) {
  QImage out = mask;
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), colour);
  return out;
}

// Panels are dark or light, and neither tray protocol (an XEmbed tray, a StatusNotifierItem
// host) says which. Artwork keeps its own colours; a template image (a symbol) or the title's
// letters is drawn light inside a dark rim, which stands out on both.
QPixmap trayPixmap(const Image* image, const std::string& title, int side) {
  const QSize size(side, side);
  if (image && !image->isTemplate() && image->kind() != Image::Kind::symbol)
    return renderImage(*image, size);
  // The glyph's shape, inside each edge by the rim's width: a pixel, more on a large icon.
  const int rim = std::max(1, side / 24);
  const QSize inner(side - 2 * rim, side - 2 * rim);
  QImage shape(size, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    QPainter painter(&shape);
    if (image) {
      painter.drawPixmap(rim, rim, renderImage(*image, inner, QColor(Qt::black)));
    } else {
      QFont font = painter.font();
      font.setPixelSize(std::max(6, side / 2));
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(QRect(QPoint(rim, rim), inner), Qt::AlignCenter, qs(title).left(2));
    }
  }
  QImage icon(size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  const QImage dark = tinted(shape, QColor(0x20, 0x20, 0x20));
  for (int dy = -rim; dy <= rim; ++dy) {
    for (int dx = -rim; dx <= rim; ++dx) {
      if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= rim * rim + rim)
        painter.drawImage(QPoint(dx, dy), dark);
    }
  }
  painter.drawImage(QPoint(0, 0), tinted(shape, QColor(0xf4, 0xf4, 0xf4)));
  painter.end();
  return QPixmap::fromImage(icon);
}

QIcon trayIconOf(const Image* image, const std::string& title) {
  QIcon icon;
  for (int side : kTrayIconSides) icon.addPixmap(trayPixmap(image, title, side));
  return icon;
}

}  // namespace

void QtDesktop::openStatusMenu() {
  auto items = statusBar().items();
  if (items.empty()) return;
  auto item = items.front();
  if (item->menu()) {
    showMenu(*item->menu());
  } else {
    item->click();
  }
}

std::vector<std::uint32_t> QtDesktop::shownStatusItems() {
  syncStatusItems();
  std::vector<std::uint32_t> shown;
  const auto& items = statusBar().items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // One tray icon: the first visible item.
    if (items[i]->isVisible() && tray_ && tray_->isVisible()) {
      shown.push_back(static_cast<std::uint32_t>(i));
      break;
    }
  }
  return shown;
}

bool QtDesktop::pressStatusItem(std::uint32_t index) {
  auto shown = shownStatusItems();
  if (std::find(shown.begin(), shown.end(), index) == shown.end()) return false;
  auto item = statusBar().items()[index];
  if (item->menu()) {
    showMenu(*item->menu());
  } else {
    item->click();
  }
  return true;
}

void QtDesktop::prepareForWait() {
  if (services_.beforeWait) services_.beforeWait();
  syncStatusItems();
}

void QtDesktop::showStatusItemsNow() {
  syncStatusItems();
  // The tray icon's window and its dock request leave now; the tray embeds it on its own.
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) xcb_flush(c);
}

std::optional<Rect> QtDesktop::statusItemFrame(const StatusItem& item) {
  auto shown = shownStatusItems();
  const auto& items = statusBar().items();
  if (shown.empty() || items[shown.front()].get() != &item) return std::nullopt;
  // An XEmbed tray places the icon's window, whose place Qt reads; a StatusNotifierItem host
  // does not say where it draws the item, and Qt answers an empty rectangle.
  QRect g = tray_->geometry();
  if (g.isEmpty()) return std::nullopt;
  return toScreen(Rect(g.x(), g.y(), g.width(), g.height()));
}

void QtDesktop::syncStatusItems() {
  const auto& items = statusBar().items();
  std::shared_ptr<StatusItem> item;
  for (const auto& candidate : items) {
    if (candidate->isVisible()) {
      item = candidate;
      break;
    }
  }
  if (!item) {
    if (tray_ && tray_->isVisible()) tray_->hide();
    return;
  }
  if (!tray_) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    trayMenu_ = std::make_unique<QMenu>();
    // The menu for desktops that open it themselves (StatusNotifier hosts, right clicks).
    QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, trayMenu_.get(), [this] {
      if (auto m = trayModel_.lock()) {
        m->willOpen();
        buildMenu(*trayMenu_, *m);
      }
    });
    QObject::connect(trayMenu_.get(), &QMenu::aboutToHide, trayMenu_.get(), [this] {
      if (auto m = trayModel_.lock()) m->didClose();
    });
    tray_->setContextMenu(trayMenu_.get());
    QObject::connect(
        tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
          // Qt takes a press shortly after an earlier one at the same spot for the second half
          // of a double click, also when the earlier one was on an icon since made again (after
          // a tray restart) or closed the menu: it is a click all the same. A double click
          // whose first half opened the menu leaves it open.
          if (reason == QSystemTrayIcon::DoubleClick && popup_ && popup_->isVisible()) return;
          if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick &&
              reason != QSystemTrayIcon::MiddleClick)
            return;
          openStatusMenu();
          if (popup_ && popup_->isVisible() && !tray_->geometry().isEmpty())
            new SecondPressOnTheIcon(popup_, tray_->geometry());
        });
  }
  trayModel_ = item->menu();
  const auto& button = item->button();
  const auto& image = button->image();
  const std::string& tip = image && !image->accessibilityDescription().empty()
                               ? image->accessibilityDescription()
                               : button->title();
  if (image.get() != trayImage_ || button->title() != trayTitle_) {
    trayImage_ = image.get();
    trayTitle_ = button->title();
    tray_->setIcon(trayIconOf(image.get(), trayTitle_));
  }
  // Runs before every wait: compared as it was given, not as a QString made for the purpose.
  if (!trayTipSet_ || tip != trayTip_) {
    trayTip_ = tip;
    trayTipSet_ = true;
    tray_->setToolTip(qs(tip));
    // Readers call the item's menu after the item.
    trayMenu_->setAccessibleName(qs(tip));
  }
  if (!tray_->isVisible()) tray_->show();
}

}  // namespace platform::linuxbackend
