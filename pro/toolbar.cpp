#include "pro/toolbar.h"

#include "pro/mainframe.h"

void MainFrame::BuildToolBar(int size) { (void)size; }

void MainFrame::ShowToolBar(bool show, int size) { (void)show, (void)size; }
