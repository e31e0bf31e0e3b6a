// The one card session of the process. The plug-in module creates it when
// it is loaded, with the real ports and the deployed settings; the host
// shells reach it only through this function.
#pragma once

namespace qvl {

class CardSession;

// Defined by whatever links the host shells: the plug-in module, or a test
// that brings its own session.
CardSession& ProcessSession();

}  // namespace qvl
