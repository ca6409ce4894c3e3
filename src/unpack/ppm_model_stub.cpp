// Placeholder until the PPMd model is merged: every PPMd block fails at its header.
#include "unpack/ppm_model.h"

PpmModel::PpmModel() = default;
PpmModel::~PpmModel() = default;
bool PpmModel::startBlock(PpmByteSource&, int&) { return false; }
int PpmModel::decodeSymbol() { return -1; }
void PpmModel::release() {}
