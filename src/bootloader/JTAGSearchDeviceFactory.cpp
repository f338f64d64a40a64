/*
 * Makes a fresh TJTAGDevice per call, seen only as ISearchDevice.
 */
#include "bootloader/JTAGSearchDeviceFactory.h"

#include "bootloader/JTAGDevice.h"

ISearchDevicePtr TJTAGSearchDeviceFactory::CreateDevice() const { return std::make_shared<TJTAGDevice>(); }
