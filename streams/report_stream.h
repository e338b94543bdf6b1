// Start-up of the process's own output streams (internal to the stream layer).
#pragma once

struct TextStream;

// Sets up a stream that writes every statement to standard output at once.
// Unlike an opening of the empty name it holds nothing: the console is
// shared with whoever else writes to it.
void openOnStandardOutput(TextStream& stream);

void startReportStream();
