/*
 * Keeps the layout's inputs and recomputes the whole layout from them, so both agree after either
 * call.
 */
#include "Tools/Hostwarden/Installation/Installation.h"

namespace hw {

void Installation::SetInputs(const LayoutInputs& inputs) {
  m_Inputs = inputs;
  m_Layout = ComputeLayout(m_Inputs);
}

bool Installation::ApplyBranch(bool usePublicBetaBranch, bool useLiveModsOnPublicBeta) {
  if (m_Inputs.usePublicBetaBranch == usePublicBetaBranch && m_Inputs.useLiveModsOnPublicBeta == useLiveModsOnPublicBeta)
    return false;
  // The command-line values in m_Inputs stay, so they still override the new branch's defaults.
  m_Inputs.usePublicBetaBranch = usePublicBetaBranch;
  m_Inputs.useLiveModsOnPublicBeta = useLiveModsOnPublicBeta;
  m_Layout = ComputeLayout(m_Inputs);
  return true;
}

}  // namespace hw
