/*
 * Gives every caller a fresh TPwrDevice, so searches share no line state.
 */
#include "power/PwrSearchDeviceFactory.h"

#include "power/PwrDevice.h"

ISearchDevicePtr TPwrSearchDeviceFactory::CreateDevice() const { return std::make_shared<TPwrDevice>(); }
