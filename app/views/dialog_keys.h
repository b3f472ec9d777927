#pragma once
// Return in the program's dialogs. A QDialog makes a push button its
// default (the first one, or the one that had the focus last) and presses
// it on Return from any box: the typing is lost and a button nobody chose
// acts. Japanese users end every conversion with Return.
class QDialog;

namespace vantor {

// After this, Return in a box of `dialog` ends the typing there (whatever
// the box does on Return, such as committing its text) and presses no
// button; Return on a focused button still presses that button. No push
// button of the dialog is a default button, now or after it is shown.
void noDefaultButton(QDialog* dialog);

}  // namespace vantor
