#pragma once
#include "platform/win32/windows_types.h"

// The one check for device and utility-library results that the engine inspects.
// Returns true when the call failed; a failure leaves a readable message with the
// warning code in the MessageRing. Only exactly 0 is success: a positive code such
// as S_FALSE counts as a failure too. Never shows anything and never stops.
bool CheckHResult(HRESULT result);
