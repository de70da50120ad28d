// Driving the trigger console's prompt as a user would, for the console's
// end-to-end driver and the demo.
#pragma once
#include <windows.h>

#include <string>

#include "e2e_util.h"

namespace e2e {

// The prompt's title as the user sees it.
constexpr char kPromptTitle[] = "Varnik Trigger Level";

// Waits for the console's prompt (a new one, not `previous`); null after
// the timeout.
HWND WaitPrompt(const Process& p, HWND previous = nullptr, DWORD timeoutMs = 30000);
// The prompt's answer field and its whole text.
HWND AnswerField(HWND prompt);
std::string FieldText(HWND prompt);

// Replaces the field's text, caret at its end, as if the user had typed it.
void Type(HWND prompt, const char* text);

enum class How { Enter, OkButton, Escape, Close };

// Replaces the field's text (as if the user had cleared it and typed; null
// leaves it) and ends the prompt the given way; returns once it is gone.
void Answer(HWND prompt, const char* text, How how);

}  // namespace e2e
