// A StatusNotifierItem host for the end-to-end runs, as a desktop's panel is one: it owns the
// watcher's name on the session bus, takes the items that register, and draws each item's icon
// pixmap, as the item publishes it, on a strip of the given colour at the top right of the
// screen. It asks for the pixmap again every fifth of a second, so a new icon shows.
//
//   flagrig-status-notifier-tray <#rrggbb> <ready-file>
//
// Once an icon is drawn it writes "x y width height", the icon's place on the screen, to the
// ready file (replaced whole, so that a reader never sees half of it).
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// 22-pixel icons on a 30-high strip leave (30 - 22) / 2 = 4 pixels above and below each one.
constexpr int kIconSide = 22;
constexpr int kStripHeight = 30;

// The icon pixmap closest to the drawn size, from the item's a(iiay): ARGB32 rows in network
// byte order. Null when the item has none.
QImage bestPixmap(const QDBusArgument& argument) {
  // Walks the a(iiay) array one (width, height, bytes) structure at a time; the first usable entry
  // becomes `best`.
  QImage best;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0, height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
    // Skips entries with a non-positive size or too few bytes for width × height × 4. The cast
    // makes the product use qsizetype, not int.
    if (width <= 0 || height <= 0 || bytes.size() < qsizetype(width) * height * 4) continue;
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      // Each pixel's bytes come as A, R, G, B; qRgba takes red, green, blue, alpha, so p[0] moves
      // to the last argument.
      for (int x = 0; x < width; ++x, p += 4) row[x] = qRgba(p[1], p[2], p[3], p[0]);
    }
    // The width nearest 22 wins, and ties keep the earlier entry. For widths 16, 24 and 32 the
    // distances are 6, 2 and 10, so 24 is chosen.
    if (best.isNull() || std::abs(width - kIconSide) < std::abs(best.width() - kIconSide))
      best = image;
  }
  argument.endArray();
  return best;
}

class Strip final : public QWidget {
 public:
  // Frameless, on top and bypassing the window manager, so the strip sits exactly where
  // setGeometry puts it.
  Strip(QColor background, QString readyFile)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint),
        background_(background),
        readyFile_(std::move(readyFile)) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is inclusive, so right() + 1 is the screen's right end. On a 1600-wide screen
    // at x 0 the strip starts at x 1440.
    setGeometry(screen.right() + 1 - 160, screen.top(), 160, kStripHeight);
  }

  // Repaints only when the item set or any image differs. A poll that finds nothing new then
  // causes no repaint, and so no rewrite of the ready file.
  void setIcons(std::map<QString, QImage> icons) {
    if (icons.size() == icons_.size()) {
      bool same = true;
      for (const auto& [service, image] : icons) {
        auto it = icons_.find(service);
        same = same && it != icons_.end() && it->second == image;
      }
      if (same) return;
    }
    icons_ = std::move(icons);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Icons run left to right from x 8, one every 28 pixels (22 plus a 6 gap), in map key order;
    // items without an image leave no gap.
    int x = 8;
    QRect first;
    for (const auto& [service, image] : icons_) {
      if (image.isNull()) continue;
      QRect at(x, (kStripHeight - kIconSide) / 2, kIconSide, kIconSide);
      painter.drawImage(at, image);
      // Only the first drawn icon's place is reported.
      if (first.isNull()) first = at;
      x += kIconSide + 6;
    }
    if (!first.isNull()) {
      // Converts the strip-local corner to screen coordinates, which the ready file reports.
      QPoint on = mapToGlobal(first.topLeft());
      QString text = QStringLiteral("%1 %2 %3 %4\n")
                         .arg(on.x())
                         .arg(on.y())
                         .arg(first.width())
                         .arg(first.height());
      QString partial = readyFile_ + QStringLiteral(".part");
      QFile file(partial);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
        file.close();
        // Writing to the .part file and then renaming it over the ready file means a reader sees
        // either the old contents or the new, never a partial write.
        std::rename(partial.toLocal8Bit().constData(), readyFile_.toLocal8Bit().constData());
      }
    }
  }

 private:
  QColor background_;
  QString readyFile_;
  std::map<QString, QImage> icons_;
};

// The watcher: items and hosts register with it, and it answers for both.
class Watcher final : public QDBusVirtualObject {
 public:
  // Registered items, each a bus name or a bus name followed by an object path. The poll in main
  // drops those whose service has left the bus.
  QStringList items;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
        "direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
        "direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
        "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
        "<signal name=\"StatusNotifierHostRegistered\"/>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    // Get and GetAll are answered from a map built fresh on each call, so the item list is
    // current; any other Properties method, such as Set, returns false.
    if (message.interface() == kProperties) {
      QVariantMap all{{QStringLiteral("RegisteredStatusNotifierItems"), items},
                      {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                      {QStringLiteral("ProtocolVersion"), 0}};
      if (member == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(all)));
        return true;
      }
      // Get carries an interface name and a property name; only the property name is looked at.
      if (member == QLatin1String("Get") && message.arguments().size() == 2) {
        QString name = message.arguments().at(1).toString();
        if (!all.contains(name)) {
          connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
          return true;
        }
        // A Get reply wraps the value in a variant, unlike GetAll's map.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return true;
      }
      return false;
    }
    if (member == QLatin1String("RegisterStatusNotifierItem") && !message.arguments().isEmpty()) {
      // A bus name, or an object path on the caller's own connection.
      QString given = message.arguments().at(0).toString();
      // For example, a caller :1.42 registering /StatusNotifierItem is stored as
      // :1.42/StatusNotifierItem; the poll splits at the first slash to get service and path back.
      QString item = given.startsWith(QLatin1Char('/')) ? message.service() + given : given;
      // A repeat registration is not stored twice, but it still gets a reply and a new registered
      // signal.
      if (!items.contains(item)) items.push_back(item);
      connection.send(message.createReply());
      QDBusMessage signal = QDBusMessage::createSignal(
          kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierItemRegistered"));
      signal << item;
      connection.send(signal);
      return true;
    }
    // Host registration is acknowledged and nothing is stored; IsStatusNotifierHostRegistered
    // reads true regardless.
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Exits with 2 on wrong usage, before touching the bus, and with 1 below if the names cannot be
  // owned.
  if (argc != 3 || !QColor::isValidColorName(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "usage: flagrig-status-notifier-tray <#rrggbb> <ready-file>\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Watcher watcher;
  // The object is registered before the names are claimed. The host name carries this process's
  // pid.
  if (!bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kWatcherService) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(::getpid()))) {
    std::fprintf(stderr, "flagrig-status-notifier-tray: cannot own the watcher's name\n");
    return 1;
  }
  QDBusMessage hostRegistered = QDBusMessage::createSignal(
      kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"));
  // Sent once at start-up, before the strip is shown.
  bus.send(hostRegistered);

  Strip strip(QColor(QString::fromLocal8Bit(argv[1])), QString::fromLocal8Bit(argv[2]));
  strip.show();

  QTimer poll;
  // Each tick rebuilds the whole icon map, and the strip compares it with what it already draws.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    std::map<QString, QImage> icons;
    QStringList alive;
    for (const QString& item : watcher.items) {
      int slash = item.indexOf(QLatin1Char('/'));
      // Without a slash the item is a plain bus name, and the object is looked for at
      // /StatusNotifierItem.
      QString service = slash < 0 ? item : item.left(slash);
      QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
      // Items whose service is gone are left out of `alive` and so forgotten at the end of this
      // tick.
      if (!bus.interface()->isServiceRegistered(service)) continue;
      alive.push_back(item);
      QDBusMessage get =
          QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("Get"));
      get << kItemInterface << QStringLiteral("IconPixmap");
      // Blocks up to two seconds per item. A failed or empty reply skips that item for this tick,
      // but it stays in `alive` and is tried again next time.
      QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
      // The Get reply holds a QDBusVariant, whose content is the a(iiay) as a QDBusArgument for
      // bestPixmap.
      QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
      icons[item] = bestPixmap(qvariant_cast<QDBusArgument>(value));
    }
    watcher.items = alive;
    strip.setIcons(std::move(icons));
  });
  // 200 milliseconds, the fifth of a second the header mentions.
  poll.start(200);
  return app.exec();
}
