#include "unpack/ppm_model.h"

// Placeholder until the model lands: every block header fails.
class PpmModelImpl {};

PpmModel::PpmModel() = default;
PpmModel::~PpmModel() { release(); }

bool PpmModel::startBlock(PpmByteSource& source, int& escape) {
  (void)source;
  (void)escape;
  return false;
}

int PpmModel::decodeSymbol() { return -1; }

void PpmModel::release() {}
