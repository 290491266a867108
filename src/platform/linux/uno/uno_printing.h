// Printing a document, with the print job watched to its end: the office's print call itself
// returns without telling whether the job could be spooled.
#pragma once

#include <com/sun/star/frame/XModel.hpp>

#include "platform/linux/uno/uno_support.h"

namespace orv::uno {

// Prints the document on the default printer; an error when the job fails (no printer, no
// print system) or does not start.
void Print(const Reference<css::frame::XModel>& document);

}  // namespace orv::uno
