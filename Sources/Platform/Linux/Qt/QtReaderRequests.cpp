#include "Platform/Linux/Qt/QtReaderRequests.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPointer>
#include <cmath>

#include "Platform/Linux/Qt/QtViewAccessible.h"

namespace platform::linuxbackend {
namespace {

// One range of a text inside a rectangle, as AT-SPI answers them: its offsets, its words and
// their attributes.
struct TextRange {
  int start = 0;
  int end = 0;
  QString words;
  QDBusVariant attributes;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TextRange& range) {
  argument.beginStructure();
  argument << range.start << range.end << range.words << range.attributes;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TextRange& range) {
  argument.beginStructure();
  argument >> range.start >> range.end >> range.words >> range.attributes;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace platform::linuxbackend

Q_DECLARE_METATYPE(platform::linuxbackend::TextRange)

namespace platform::linuxbackend {
namespace {

const QString kElementPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kValue = QStringLiteral("org.a11y.atspi.Value");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The element a request is for; null for the application's root, or a path naming none.
QAccessibleInterface* elementAt(const QString& path) {
  if (!path.startsWith(kElementPath + u'/')) return nullptr;
  bool number = false;
  QAccessible::Id id = path.mid(kElementPath.size() + 1).toUInt(&number);
  if (!number) return nullptr;
  QAccessibleInterface* element = QAccessible::accessibleInterface(id);
  return element && element->isValid() ? element : nullptr;
}

// Stands in front of the bridge on the bus: answers the requests it must not run itself, and
// hands it every other one.
class QtReaderRequests final : public QDBusVirtualObject {
 public:
  explicit QtReaderRequests(QDBusVirtualObject* bridge)
      : QDBusVirtualObject(bridge), bridge_(bridge) {}

  QString introspect(const QString& path) const override {
    return bridge_ ? bridge_->introspect(path) : QString();
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (answered(message, connection)) return true;
    return bridge_ && bridge_->handleMessage(message, connection);
  }

 private:
  // Answers a request that must not reach the bridge; false for one it may take.
  static bool answered(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    QAccessibleInterface* element = elementAt(message.path());
    if (!element) return false;
    const QString& interface = message.interface();
    const QString& member = message.member();
    const QVariantList arguments = message.arguments();
    if (interface == kEditableText) {
      if (element->editableTextInterface()) return false;
      connection.send(message.createReply(false));
      return true;
    }
    if (interface == kText) {
      QAccessibleTextInterface* text = element->textInterface();
      if (!text) return false;
      const bool readOnly = dynamic_cast<QtReadOnlyAccessibleText*>(text) != nullptr;
      if (readOnly &&
          (member == QLatin1String("SetCaretOffset") || member == QLatin1String("AddSelection") ||
           member == QLatin1String("RemoveSelection") || member == QLatin1String("SetSelection") ||
           member == QLatin1String("ScrollSubstringTo") ||
           member == QLatin1String("ScrollSubstringToPoint"))) {
        connection.send(message.createReply(false));
        return true;
      }
      if (member == QLatin1String("GetBoundedRanges")) {
        // No character of ours has an area (nor does a toolkit label's, which no reader is
        // shown).
        connection.send(message.createReply(QVariant::fromValue(QList<TextRange>())));
        return true;
      }
      if (member == QLatin1String("GetRangeExtents") && arguments.size() >= 2) {
        const int count = text->characterCount();
        const int start = arguments.at(0).toInt();
        int end = arguments.at(1).toInt();
        if (end == -1) end = count;
        if (start >= 0 && start <= end && end <= count) return false;
        QDBusMessage reply = message.createReply();
        reply << 0 << 0 << 0 << 0;
        connection.send(reply);
        return true;
      }
      return false;
    }
    if (interface == kProperties && member == QLatin1String("Set") && arguments.size() >= 3 &&
        arguments.at(0).toString() == kValue &&
        arguments.at(1).toString() == QLatin1String("CurrentValue")) {
      if (takes(element, arguments.at(2).value<QDBusVariant>().variant())) return false;
      connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                               QStringLiteral("The value is refused.")));
      return true;
    }
    return false;
  }

  // Whether the element takes the value a reader sets: a finite number, in its range.
  static bool takes(QAccessibleInterface* element, const QVariant& value) {
    QAccessibleValueInterface* values = element->valueInterface();
    bool number = false;
    const double wanted = value.toDouble(&number);
    if (!values || !number || !std::isfinite(wanted)) return false;
    if (auto* ours = dynamic_cast<QtSettableValue*>(values)) return ours->takesValue(wanted);
    bool bounded = false;
    const double low = values->minimumValue().toDouble(&bounded);
    if (bounded && wanted < low) return false;
    const double high = values->maximumValue().toDouble(&bounded);
    return !bounded || wanted <= high;
  }

  QPointer<QDBusVirtualObject> bridge_;
};

// Puts the guard in front of the bridge's elements on its connection, once per connection.
void guard() {
  QDBusConnection bus(QStringLiteral("a11y"));
  if (!bus.isConnected()) return;
  QObject* registered = bus.objectRegisteredAt(kElementPath);
  if (!registered || dynamic_cast<QtReaderRequests*>(registered)) return;
  auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
  if (!bridge) return;
  bus.unregisterObject(kElementPath);
  auto* requests = new QtReaderRequests(bridge);
  if (!bus.registerVirtualObject(kElementPath, requests, QDBusConnection::SubPath)) {
    // Left as it was.
    delete requests;
    bus.registerVirtualObject(kElementPath, bridge, QDBusConnection::SubPath);
  }
}

// The bridge puts its elements on the bus as readers arrive: the guard follows, on the loop's
// next turn (never inside a request the bridge is answering).
class ReaderBusWatch final : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active && QCoreApplication::instance())
      QMetaObject::invokeMethod(QCoreApplication::instance(), &guard, Qt::QueuedConnection);
  }
};

}  // namespace

void guardReaderRequests() {
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  qDBusRegisterMetaType<TextRange>();
  qDBusRegisterMetaType<QList<TextRange>>();
  static ReaderBusWatch watch;
  QAccessible::installActivationObserver(&watch);
  if (QAccessible::isActive())
    QMetaObject::invokeMethod(QCoreApplication::instance(), &guard, Qt::QueuedConnection);
}

}  // namespace platform::linuxbackend
