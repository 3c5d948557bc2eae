// progress.h -- how far the explorer's search has come, told to the page.
#pragma once

// ReportProgress() hands the page's progress handler (web/bobbin.js) the
// search's name, the runs made, the seconds spent, the bound searched (-1
// if none) and the jobs left (-1 if unknown).
void ReportProgress(const char *search, long runs, double seconds, int bound, long left);
