/*
 * Storage of the preview and save thread counts and priority classes.
 */
#include "common/processingsettings.h"

int s_previewThreads = 0;
int s_saveThreads = 0;
int s_previewPriority = 1;
int s_savePriority = 1;
