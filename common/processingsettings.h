// Thread counts and priority classes of preview and save work: loaded once
// at start-up, published by every job.
#pragma once

extern int s_previewThreads;   // 0 automatic
extern int s_saveThreads;      // 0 automatic
extern int s_previewPriority;  // 1 low, 3 normal, 5 high
extern int s_savePriority;
