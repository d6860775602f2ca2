// The proof that an `mflr rX; stwu r1,-F(r1); ...; stw rX,F+4(r1)` sequence starts a whole,
// well-formed function (the link register is saved after the frame is allocated), so that the
// prologue scan may take the mflr as a function start.
#pragma once

#include <cstdint>

#include "analysis/address_set.h"
#include "analysis/code_view.h"
#include "analysis/discovery_records.h"
#include "rpx/rpx_module.h"

namespace tessel::analysis {

// Audits the stwu r1,-N(r1) at `stwu` in `section`. Returns the function start: the mflr at
// stwu - 4 when the proof holds, otherwise `stwu`. Every decision reached is delivered to
// `on_audit` when it is set.
std::uint32_t audit_frame(const CodeView& code, std::uint32_t stwu, const rpx::RpxSection& section,
                          const AddressSet& relocation_targets, const AddressSet& branch_targets,
                          const FrameAuditCallback& on_audit);

}  // namespace tessel::analysis
