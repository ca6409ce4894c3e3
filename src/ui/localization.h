#pragma once

// Replaces a loaded message text by its translation from the module's localization block,
// when there is one; the text is left as it is otherwise.
void localizeMessage(char* text, int textBytes);
