// Speech packets: GSM 06.10 frames behind a quality byte.
#include "zrbaud20.h"
