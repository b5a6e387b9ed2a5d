/*
 * Drives the portal's global-shortcuts protocol over the session bus as a chain of asynchronous
 * steps. bind closes any old session and calls CreateSession, onSessionCreated answers with
 * BindShortcuts for the pending set, and onBound records the outcome and emits bindFinished. Each
 * step's real answer arrives as a Response signal on a request object; watchRequest subscribes to
 * it before the call and unwatchRequest drops it, with only one request watched at a time.
 * Activated signals from the portal are passed on only when they name the current session.
 */
#include "PortalShortcuts.h"

#include "DesktopBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>

namespace Desktop {

namespace {

const QString Portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Limits both the blocking version query and each asynchronous binding call.
constexpr int CallTimeoutMs = 5000;

// One shortcut as BindShortcuts takes it, a D-Bus struct of a string id and a property map,
// marshalled by the operators below.
struct tBoundShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace

} // namespace Desktop

Q_DECLARE_METATYPE(Desktop::tBoundShortcut)

namespace Desktop {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const tBoundShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, tBoundShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The static initialiser runs the registrations once however many objects are built, and before
// the first message carries a tBoundShortcut list.
void registerTypes() {
    static const bool done = [] {
        qRegisterMetaType<QDBusObjectPath>(); // named in a slot before any reply carries one
        qDBusRegisterMetaType<tBoundShortcut>();
        qDBusRegisterMetaType<QList<tBoundShortcut>>();
        return true;
    }();
    (void)done;
}

QDBusMessage portalCall(const char* method) {
    return QDBusMessage::createMethodCall(Portal, PortalPath, Shortcuts,
                                          QString::fromLatin1(method));
}

// The session handle may arrive as a typed object path or as a plain string, and both give the
// path text.
QString objectPath(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalShortcuts::PortalShortcuts(QObject* parent) : QObject(parent) {
    registerTypes();
    // Subscribed for the object's whole life, before any session exists; onActivated filters by
    // session.
    QDBusConnection::sessionBus().connect(
        Portal, PortalPath, Shortcuts, QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

// Stops listening for a pending answer, then asks the portal to close the session without waiting
// for a reply.
PortalShortcuts::~PortalShortcuts() {
    unwatchRequest();
    closeSession();
}

// Blocks for up to CallTimeoutMs while reading the interface's version property. A missing portal,
// a timeout or version 0 all give false.
bool PortalShortcuts::available() {
    std::optional<QDBusConnection> bus = sessionBusIfAny();
    if (!bus)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        Portal, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << Shortcuts << QStringLiteral("version");
    const QDBusReply<QDBusVariant> reply = bus->call(call, QDBus::Block, CallTimeoutMs);
    return reply.isValid() && reply.value().variant().toUInt() >= 1;
}

// The portal answers on an object named after our bus name and a token of ours; listening
// before the call leaves no gap for the answer to slip through.
QString PortalShortcuts::watchRequest(const QString& token, const char* slot) {
    unwatchRequest();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // baseService is the unique bus name, such as ":1.42", which becomes "1_42" in the request
    // path.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Kept so that unwatchRequest can disconnect exactly the slot that was connected.
    m_requestSlot = slot;
    bus.connect(Portal, m_request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, slot);
    return m_request;
}

void PortalShortcuts::unwatchRequest() {
    if (m_request.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(Portal, m_request,
                                             QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"), this, m_requestSlot);
    m_request.clear();
    m_requestSlot = nullptr;
}

// m_bound is cleared even when there is no session, so a bind in progress or an empty bind reports
// unbound.
void PortalShortcuts::closeSession() {
    m_bound = false;
    if (m_session.isEmpty())
        return;
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        Portal, m_session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close")));
    m_session.clear();
}

void PortalShortcuts::bind(const std::vector<tShortcut>& shortcuts) {
    // Every bind starts a fresh session. An empty set stops after closing the old one, and no
    // bindFinished is emitted.
    closeSession();
    m_pending = shortcuts;
    if (m_pending.empty())
        return;
    // m_serial counts up at each step, so the session step and the bind step of one bind get
    // different tokens. The same token names both the request and the new session.
    const QString token = QStringLiteral("quorlin%1").arg(++m_serial);
    watchRequest(token, SLOT(onSessionCreated(uint, QVariantMap)));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), token);
    QDBusMessage call = portalCall("CreateSession");
    call << options;
    sendBindingStep(call);
}

// Handles only a failure of the call itself. A successful reply just returns the request path; the
// result comes through the watched Response signal.
void PortalShortcuts::sendBindingStep(const QDBusMessage& call) {
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (done->isError()) {
                    unwatchRequest();
                    emit bindFinished(false);
                }
            });
}

// A response of 0 means success. Any other value, or a missing handle, ends the bind as failed and
// leaves m_session empty.
void PortalShortcuts::onSessionCreated(uint response, const QVariantMap& results) {
    unwatchRequest();
    m_session = objectPath(results.value(QStringLiteral("session_handle")));
    if (response != 0 || m_session.isEmpty()) {
        m_session.clear();
        emit bindFinished(false);
        return;
    }
    const QString token = QStringLiteral("quorlin%1").arg(++m_serial);
    // Needs a new token and watch, since the first request's watch was dropped above.
    watchRequest(token, SLOT(onBound(uint, QVariantMap)));
    QList<tBoundShortcut> list;
    for (const tShortcut& shortcut : m_pending) {
        tBoundShortcut bound{shortcut.id, {}};
        bound.properties.insert(QStringLiteral("description"), shortcut.description);
        // Without a preferred trigger, the portal leaves the choice of keys to the person.
        if (!shortcut.preferredTrigger.isEmpty())
            bound.properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        list.append(bound);
    }
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = portalCall("BindShortcuts");
    // The third argument is the parent window identifier, left empty.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(list)
         << QString() << options;
    sendBindingStep(call);
}

void PortalShortcuts::onBound(uint response, const QVariantMap&) {
    unwatchRequest();
    // Only this final step's response decides m_bound; the results map is ignored.
    m_bound = response == 0;
    emit bindFinished(m_bound);
}

void PortalShortcuts::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                  const QVariantMap&) {
    // Activations from an older session, or arriving before any session exists, are dropped.
    if (!m_session.isEmpty() && session.path() == m_session)
        emit activated(id);
}

} // namespace Desktop
