#pragma once
// The kind of a control as the language tables and the form look know it:
// each control carries its kind ("TTntLabel", "TTntSpeedButton", ...) as the
// property "vclClass", and a frame the class name of its frame
// ("TFrame..."); its objectName is its component name.  A form's own kind
// is its class name (the property, else the C++ class).

#include <QString>

class QObject;

constexpr const char* kComponentKindProperty = "vclClass";

void SetComponentKind(QObject* object, const char* kind);
// The kind property; empty when the object has none.
QString ComponentKind(const QObject* object);
// The kind property, else the class name of the object.
QString OwnerClassName(const QObject* owner);
// The kind names a frame: it begins with "TFrame" in any letter case.
bool IsFrameKind(const QString& kind);
