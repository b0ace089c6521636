#include "camera_viewer/audio_uploader.h"

AudioUploader::~AudioUploader() { Release(); }

void AudioUploader::Stop() { running_.store(false); }

void AudioUploader::Release() { Stop(); }
