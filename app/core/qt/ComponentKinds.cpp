/*
 * Keeps a kind string as a dynamic property on a QObject and reads it back, falling back to the
 * meta-object's class name for owners. Object pointers must not be null.
 */
#include "app/core/qt/ComponentKinds.h"

#include <QObject>
#include <QVariant>

void SetComponentKind(QObject* object, const char* kind) {
    object->setProperty(kComponentKindProperty, QString::fromLatin1(kind));
}

QString ComponentKind(const QObject* object) {
    return object->property(kComponentKindProperty).toString();
}

QString OwnerClassName(const QObject* owner) {
    const QString kind = ComponentKind(owner);
    return kind.isEmpty() ? QString::fromLatin1(owner->metaObject()->className()) : kind;
}

bool IsFrameKind(const QString& kind) {
    return kind.startsWith(QLatin1String("TFrame"), Qt::CaseInsensitive);
}
