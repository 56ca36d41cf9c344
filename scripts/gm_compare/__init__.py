"""The General MIDI comparison: vorn against fluidsynth on FluidR3_GM (scripts/gm-compare)."""
