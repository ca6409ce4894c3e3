#pragma once
// The platform layer as the archive and extraction code use it.
#include "platform/disk_file.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/path_names.h"
#include "platform/wide.h"
