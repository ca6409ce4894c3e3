#pragma once
#include "installer/installer_channel.h"

// The installer's report and questions, for tests that drive the archive code as a run does:
// lines reach the test front end, outcomes the run's exit code.
inline InstallerReport installerReport;
inline InstallerQuestions installerQuestions;
