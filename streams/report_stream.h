// Start-up of the fatal report's own stream (internal to the stream layer).
#pragma once

void startReportStream();
