#pragma once
// The managed installation: its layout, computed from the base folder, the command line and the
// branch choice, and recomputed when the branch changes. Subsystems keep a reference to the
// layout, which stays valid (and changes in place) for the program's whole run.

#include "Tools/Hostwarden/Installation/InstallationLayout.h"

namespace hw {

class Installation {
 public:
  const InstallationLayout& Layout() const { return m_Layout; }
  const LayoutInputs& Inputs() const { return m_Inputs; }

  // The base folder and the command-line values; the layout follows.
  void SetInputs(const LayoutInputs& inputs);
  // The branch choice; true when the layout changed (the other installation is managed now).
  bool ApplyBranch(bool usePublicBetaBranch, bool useLiveModsOnPublicBeta);

 private:
  LayoutInputs m_Inputs;
  InstallationLayout m_Layout = ComputeLayout(m_Inputs);
};

}  // namespace hw
