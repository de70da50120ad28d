// The console's modal input dialog (Win32 only).
#pragma once

namespace scope {

// Shows the dialog with a title, one prompt line and the answer field
// holding `initial` (caret at its end). On OK or Enter *answer is the
// field's whole text; on Escape or a close request it is empty. The text
// is allocated with malloc and belongs to the caller. Returns false, with
// *answer null, when the dialog cannot be shown.
bool AskAnswer(const char* title, const char* prompt, const char* initial, char** answer);

}  // namespace scope
