#pragma once

// Standard output and error carry UTF-8. On a Windows console they are written as UTF-16 instead,
// so that names outside the console's code page are shown as they are; elsewhere (files, pipes,
// Linux terminals) nothing changes. Called once at the start.
void useConsoleForOutput();
