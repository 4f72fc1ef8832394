/*
 * Narrows a plain text editor down to a display that accepts pasted text. Key presses are filtered
 * before the base class sees them, input-method text is swallowed, and a selection exports only
 * empty data, while paste and select all stay reachable. Constructing a view also installs the
 * accessibility factory, which answers for this class with an interface that has no text.
 */
#include "app/mainwindow/GCodeView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace {

// The view as assistive technology sees it: an editable text field whose
// name, value and text are empty and that offers no text interface.
class SilentTextAccessible : public QAccessibleWidget {
public:
    explicit SilentTextAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QString text(QAccessible::Text) const override { return {}; }
    // Null for both text interfaces keeps a client from reaching the contents past the empty
    // text(); other interfaces come from the base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface || type == QAccessible::EditableTextInterface) return nullptr;
        return QAccessibleWidget::interface_cast(type);
    }
};

QAccessibleInterface* GCodeViewAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("GCodeView") && object && object->isWidgetType())
        return new SilentTextAccessible(static_cast<QWidget*>(object));
    // Null tells Qt to go on looking, so other widgets keep their usual interface.
    return nullptr;
}

}  // namespace

void InstallGCodeViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(GCodeViewAccessibleFactory);
        return true;
    }();
    (void)installed;
}

GCodeView::GCodeView(QWidget* parent) : QPlainTextEdit(parent) {
    InstallGCodeViewAccessibility();
}

bool GCodeView::IsRefusedKey(const QKeyEvent& event) {
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut) ||
        event.matches(QKeySequence::Delete) || event.matches(QKeySequence::Backspace) ||
        event.matches(QKeySequence::DeleteEndOfWord) || event.matches(QKeySequence::DeleteStartOfWord) ||
        event.matches(QKeySequence::DeleteEndOfLine) || event.matches(QKeySequence::DeleteCompleteLine) ||
        event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo))
        return true;
    if (event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Return ||
        event.key() == Qt::Key_Enter || event.key() == Qt::Key_Tab)
        return true;
    // Anything that would type a character.
    const QString text = event.text();
    // A plain "a" is dropped. Ctrl+V and Ctrl+A get through because of the modifier, arrow keys
    // because their text is empty.
    return !text.isEmpty() && !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && text.at(0).isPrint();
}

void GCodeView::keyPressEvent(QKeyEvent* event) {
    if (IsRefusedKey(*event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Composed text arrives here and not as key presses, so the key filter alone would let it in.
void GCodeView::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
}

// Only the ways in: paste and select all.
void GCodeView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* paste = menu.addAction(tr("Paste"), this, &QPlainTextEdit::paste);
    paste->setEnabled(!isReadOnly() && canPaste());
    menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll);
    if (!extraActions_.empty()) {
        if (beforeMenu_) beforeMenu_();
        menu.addSeparator();
        // The menu does not take ownership, so these actions outlive it and serve the next one.
        for (QAction* action : extraActions_) menu.addAction(action);
    }
    menu.exec(event->globalPos());
}

QMimeData* GCodeView::createMimeDataFromSelection() const {
    // Copy, cut and drag in the base class take their data from here; the caller owns the object.
    return new QMimeData;
}

void GCodeView::insertFromMimeData(const QMimeData* source) {
    // Paste and drop both arrive here, so a read-only view refuses either.
    if (isReadOnly() || !source || !source->hasText()) return;
    QPlainTextEdit::insertFromMimeData(source);
    document()->setModified(true);
}
