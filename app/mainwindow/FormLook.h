#pragma once
// The look every form gets when it is made (ApplyFormLook): the flat or
// raised look of its speed buttons from the setting "ModernLook", then the
// walk that makes its controls paint whole.  Controls are found by their
// kind (the property of ComponentKinds.h), frames walked under their own
// components.  Qt paints every widget through its window's back buffer, so
// the double buffering the walk asks for is always there; "opaque" means
// the control fills its background itself, "transparent" that it does not.

class QObject;
class QToolButton;
class QWidget;

// Auto-raise (flat) on or off, repainted only when it changes.
void ApplyFlatStyle(QToolButton* button, bool flat);
// Every tool button of the component (frames included) takes "ModernLook"
// as its flat style; true.
bool ApplyModernLook(QWidget* component);
// The form (when given) and, by kind, the owner's components: frames are
// walked; "TComboBox", "TTntComboBox", "TPanel", "TTntCheckBox",
// "TTntGroupBox", "TTntStaticText", "TTntButton", "TTntBitBtn",
// "TTntRadioButton", "TTabSheet", "TTntRadioGroup", "TTntToolBar",
// "TPaintBox", "TTntSpeedButton" and "TToolButton" fill their background;
// "TTntLabel" does not; every other kind is left alone.  True.
bool SetControlsOpaqueDoubleBuffered(QObject* owner, QWidget* form);
void ApplyFormLook(QWidget* form);
