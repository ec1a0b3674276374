#include "platform/wayland/PortalReplies.h"

#include "platform/wayland/PortalObjectPaths.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace {

template <class T>
PortalParsed<T> Problem(const QString& problem) {
    return PortalParsed<T>{std::nullopt, problem};
}

template <class T>
bool Holds(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<T>();
}

// A complex value inside a variant arrives as a QDBusArgument; its signature says what it holds.
bool HoldsArgument(const QVariant& value, const char* signature) {
    return Holds<QDBusArgument>(value) &&
           value.value<QDBusArgument>().currentSignature() == QLatin1String(signature);
}

// The a{sv} argument at `index` of a message whose signature was checked.
QVariantMap MapArgument(const QDBusMessage& message, int index) {
    return qdbus_cast<QVariantMap>(message.arguments().at(index));
}

QPoint ReadPair(const QVariant& value) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return QPoint(first, second);
}

// Reads one stream's properties; a property of the wrong type is an error, an unknown one not.
QString ReadStreamProperties(const QVariantMap& properties, PortalStream& stream) {
    if (properties.contains(QStringLiteral("size"))) {
        const QVariant size = properties.value(QStringLiteral("size"));
        if (!HoldsArgument(size, "(ii)")) {
            return QStringLiteral("stream size is not (ii)");
        }
        const QPoint pair = ReadPair(size);
        if (pair.x() < 0 || pair.y() < 0) {
            return QStringLiteral("stream size is negative");
        }
        stream.size = QSize(pair.x(), pair.y());
    }
    if (properties.contains(QStringLiteral("position"))) {
        const QVariant position = properties.value(QStringLiteral("position"));
        if (!HoldsArgument(position, "(ii)")) {
            return QStringLiteral("stream position is not (ii)");
        }
        stream.position = ReadPair(position);
    }
    if (properties.contains(QStringLiteral("source_type"))) {
        const QVariant type = properties.value(QStringLiteral("source_type"));
        if (!Holds<uint>(type)) {
            return QStringLiteral("stream source_type is not u");
        }
        stream.sourceType = type.toUInt();
    }
    if (properties.contains(QStringLiteral("id"))) {
        const QVariant id = properties.value(QStringLiteral("id"));
        if (!Holds<QString>(id)) {
            return QStringLiteral("stream id is not s");
        }
        stream.id = id.toString();
    }
    return QString();
}

}  // namespace

PortalParsed<PortalResponse> ParsePortalResponse(const QDBusMessage& signal) {
    if (signal.signature() != QLatin1String("ua{sv}")) {
        return Problem<PortalResponse>(
            QStringLiteral("Response carries (%1), not (ua{sv})").arg(signal.signature()));
    }
    PortalResponse response;
    response.code = signal.arguments().at(0).toUInt();
    response.results = MapArgument(signal, 1);
    return {response, {}};
}

PortalParsed<QString> ParseRequestHandle(const QDBusMessage& reply) {
    if (reply.signature() != QLatin1String("o")) {
        return Problem<QString>(
            QStringLiteral("request handle is (%1), not (o)").arg(reply.signature()));
    }
    return {reply.arguments().at(0).value<QDBusObjectPath>().path(), {}};
}

PortalParsed<QString> ParseSessionHandle(const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    QString path;
    if (Holds<QDBusObjectPath>(handle)) {
        path = handle.value<QDBusObjectPath>().path();
    } else if (Holds<QString>(handle)) {
        path = handle.toString();
    } else if (!handle.isValid()) {
        return Problem<QString>(QStringLiteral("no session_handle"));
    } else {
        return Problem<QString>(QStringLiteral("session_handle is neither o nor s"));
    }
    if (!IsValidObjectPath(path) || path == QLatin1String("/")) {
        return Problem<QString>(QStringLiteral("session_handle is not an object path"));
    }
    return {path, {}};
}

PortalParsed<PortalStartResults> ParseStartResults(const QVariantMap& results) {
    const QVariant streams = results.value(QStringLiteral("streams"));
    if (!HoldsArgument(streams, "a(ua{sv})")) {
        return Problem<PortalStartResults>(streams.isValid()
                                               ? QStringLiteral("streams is not a(ua{sv})")
                                               : QStringLiteral("no streams"));
    }
    const QDBusArgument argument = streams.value<QDBusArgument>();
    std::optional<PortalStream> first;
    QString problem;
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalStream stream;
        QVariantMap properties;
        argument.beginStructure();
        argument >> stream.nodeId >> properties;
        argument.endStructure();
        // One source was asked for; any further stream is not ours to show.
        if (!first && problem.isEmpty()) {
            problem = ReadStreamProperties(properties, stream);
            first = stream;
        }
    }
    argument.endArray();
    if (!problem.isEmpty()) {
        return Problem<PortalStartResults>(problem);
    }
    if (!first) {
        return Problem<PortalStartResults>(QStringLiteral("streams is empty"));
    }
    PortalStartResults parsed;
    parsed.stream = *first;
    if (results.contains(QStringLiteral("restore_token"))) {
        const QVariant token = results.value(QStringLiteral("restore_token"));
        if (!Holds<QString>(token)) {
            return Problem<PortalStartResults>(QStringLiteral("restore_token is not s"));
        }
        parsed.restoreToken = token.toString();
    }
    return {parsed, {}};
}

PortalParsed<PortalCapabilities> ParseCapabilities(const QDBusMessage& reply) {
    if (reply.signature() != QLatin1String("a{sv}")) {
        return Problem<PortalCapabilities>(
            QStringLiteral("properties are (%1), not (a{sv})").arg(reply.signature()));
    }
    const QVariantMap properties = MapArgument(reply, 0);
    PortalCapabilities capabilities;
    const struct {
        const char* name;
        unsigned* field;
    } fields[] = {
        {"version", &capabilities.version},
        {"AvailableSourceTypes", &capabilities.sourceTypes},
        {"AvailableCursorModes", &capabilities.cursorModes},
    };
    for (const auto& field : fields) {
        const QVariant value = properties.value(QLatin1String(field.name));
        if (value.isValid() && !Holds<uint>(value)) {
            return Problem<PortalCapabilities>(QStringLiteral("%1 is not u").arg(field.name));
        }
        *field.field = value.toUInt();
    }
    return {capabilities, {}};
}

PortalParsed<QDBusUnixFileDescriptor> ParseRemote(const QDBusMessage& reply) {
    if (reply.signature() != QLatin1String("h")) {
        return Problem<QDBusUnixFileDescriptor>(
            QStringLiteral("remote is (%1), not (h)").arg(reply.signature()));
    }
    const QDBusUnixFileDescriptor fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        return Problem<QDBusUnixFileDescriptor>(QStringLiteral("remote is not a valid descriptor"));
    }
    return {fd, {}};
}
