// The run driver: the drop report from start to end, with the banner, the
// three stages in their order, the progress lines and the farewell. Catches nothing: a failure leaves it
// at once, with every file as it was.
#pragma once

struct OpenFiles;

// Opens every file in `files`, which the caller owns.
void run_report(OpenFiles& files);
