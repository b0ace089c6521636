#include "camera_viewer/session/rtsp_session_thread.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "camera_viewer/audio/audio_decoder_sinks.h"
#include "camera_viewer/rtsp_changes/rtsp_changes.h"
#include "camera_viewer/video/video_sink_factory.h"
#include "platform/window/clock.h"
#include "rtsp/media_session.h"
#include "rtsp/rtp_source.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/session_keep_alive.h"
#include "rtsp/task_scheduler.h"
#include "rtsp/usage_environment.h"

namespace {

// Reordering wait of every RTP source, and the receive buffer an RTP socket gets at least.
constexpr unsigned kReorderingThresholdMicroseconds = 1000000;
constexpr unsigned kRtpReceiveBufferBytes = 500000;
// Pause after a DESCRIBE that brought no description, before the thread ends.
constexpr DWORD kFailedDescribePauseMs = 300;

// Runs on the session thread, inside the event loop: the keep-alive the timer asked for.
// NOTE: a request runs the loop while it waits for its reply, so a trigger can arrive inside
// another request (a keep-alive still waiting among them); it is sent once that one is done
// instead of failing as a second request in progress.
void SendKeepAlive(void* client_data) {
  auto* context = static_cast<ConnectionContext*>(client_data);
  RTSPClient* client = context->rtspClient.load();
  if (client == nullptr || context->stopFlag.load() != 0) return;
  if (client->requestInProgress()) {
    // Requests run the loop while they wait: this one is sent once that request is done.
    constexpr int64_t kRetryMicroseconds = 100'000;
    client->envir().taskScheduler().scheduleDelayedTask(kRetryMicroseconds, SendKeepAlive,
                                                        client_data);
    return;
  }
  // Without user name and password: the client's current credentials.
  char* reply = client->sendOptionsCmd(context->url.c_str());
  delete[] reply;
}

// Runs on the session thread, inside the event loop: the camera answered a keep-alive 454.
void OnSessionLost(void* client_data) {
  auto* context = static_cast<ConnectionContext*>(client_data);
  std::fprintf(stderr, "session: the camera no longer knows the session (454)\n");
  context->sessionLost.store(1);
}

void PublishKeepAlive(ConnectionContext& context, TaskScheduler* scheduler, uint32_t trigger) {
  std::lock_guard<std::mutex> guard(context.keepAliveLock);
  context.keepAliveScheduler = scheduler;
  context.keepAliveTrigger = trigger;
}

std::string SessionUrl(const ConnectionContext& context) {
  return "rtsp://" + context.hostAddress + ":" + std::to_string(context.rtspPort) + context.path;
}

}  // namespace

SessionTransport SessionTransportFor(int16_t tcp_mode, int16_t transport_mode, int32_t http_port) {
  SessionTransport transport;
  const auto tunnel = static_cast<uint16_t>(static_cast<uint32_t>(http_port) & 0xffffu);
  if (tcp_mode == kTcpModeUdp && transport_mode == kTransportUdpOrTcp) return transport;
  if (tcp_mode == kTcpModeMulticast && transport_mode == kTransportMulticast) {
    transport.forceMulticast = true;
    return transport;
  }
  transport.streamUsingTcp = true;
  if (transport_mode == kTransportHttp) transport.tunnelPort = tunnel;
  return transport;
}

bool RequestKeepAlive(ConnectionContext& context) {
  std::lock_guard<std::mutex> guard(context.keepAliveLock);
  if (context.keepAliveScheduler == nullptr) return false;
  context.keepAliveScheduler->triggerEvent(context.keepAliveTrigger, &context);
  return true;
}

void RtspSessionThread(ConnectionContext* context_pointer, const SessionStateObserver* observer) {
  ConnectionContext& context = *context_pointer;
  auto set_state = [&](int32_t state) {
    context.state.store(state);
    if (observer != nullptr && observer->onState != nullptr)
      observer->onState(observer->data, state);
  };
  const SessionTransport transport =
      SessionTransportFor(context.tcpMode, context.transportMode, context.httpPort);

  BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  UsageEnvironment* env = nullptr;
  RTSPClient* client = nullptr;
  MediaSession* session = nullptr;
  if (scheduler != nullptr) {
    env = BasicUsageEnvironment::createNew(*scheduler);
    InstallLumivoRtspChanges(*env);
    client = RTSPClient::createNew(*env, 0, nullptr, transport.tunnelPort);
  }

  char* description = nullptr;
  if (client != nullptr) {
    // NOTE: every request is bounded and gives up once the stop flag is set, so the UI
    // thread's wait for this thread has a bound.
    client->setRequestTimeout(context.requestTimeoutMs);
    client->setAbortWatchVariable(&context.stopFlag);
    context.url = SessionUrl(context);
    set_state(kSessionDescribePending);
    // One DESCRIBE per thread; the library answers an authentication challenge itself.
    description = client->describeWithPassword(context.url.c_str(), context.userName.c_str(),
                                               context.password.c_str(), false, -1);
    if (description != nullptr) {
      set_state(kSessionDescribed);
      // NOTE: the description goes to the diagnostic stream: standard output carries the
      // container's own records.
      std::fprintf(stderr, "%s\n", description);
      session = MediaSession::createNew(*env, description);
      delete[] description;
      if (session == nullptr) {
        *env << "Cannot build a media session from the description: " << env->getResultMsg()
             << "\n";
      }
    } else {
      *env << "DESCRIBE " << context.url.c_str() << " failed: " << env->getResultMsg() << "\n";
    }
  }

  if (session == nullptr) {
    // The failed DESCRIBE: nothing is retried; the control learns of it by its timeout.
    Sleep(kFailedDescribePauseMs);
    Medium::close(client);
    if (env != nullptr && !env->reclaim()) std::fprintf(stderr, "session: media still alive\n");
    delete scheduler;
    context.stopFlag.store(1);
    set_state(kSessionFinished);
    return;
  }

  // Session set-up: every subsession is started and set up in the session's order.
  MediaSubsessionIterator iterator(*session);
  while (MediaSubsession* subsession = iterator.next()) {
    (void)subsession->initiate(-1);
    if (RTPSource* rtp = subsession->rtpSource()) {
      rtp->setPacketReorderingThresholdTime(kReorderingThresholdMicroseconds);
      const int socket = rtp->socketNum();
      const unsigned old_size = getReceiveBufferSize(*env, socket);
      // NOTE: a buffer already larger (the library gives video sockets more) is kept.
      const unsigned new_size = old_size < kRtpReceiveBufferBytes
                                    ? setReceiveBufferTo(*env, socket, kRtpReceiveBufferBytes)
                                    : old_size;
      *env << "Changed socket receive buffer size for the \"" << subsession->mediumName() << "/"
           << subsession->codecName() << "\" subsession from " << old_size << " to " << new_size
           << " bytes\n";
    }
    (void)client->setupMediaSubsession(*subsession, false, transport.streamUsingTcp,
                                       transport.forceMulticast);
  }
  (void)client->playMediaSession(*session, 0.0, -1.0, 1.0f);
  // NOTE: in every transport the session is kept alive at half the timeout its SETUP reply
  // stated, so a server enforcing it does not end a unicast stream (RFC 2326, 12.37).
  // A keep-alive answered 454 ends the connection at once, not after NetworkTimeout of
  // missing pictures: the control's timer sees sessionLost.
  auto session_keep_alive =
      std::make_unique<SessionKeepAlive>(*client, client->sessionURL(*session));
  session_keep_alive->SetSessionLostHandler(OnSessionLost, &context);
  session_keep_alive->Start();

  // A sink per subsession by codec name: a video sink, else a sound sink ("PCMU",
  // "G726-32"), which plays on the control's wave-out ring. Another codec gets none: its
  // subsession is received and nothing consumes it.
  std::vector<AttachedMediaSink> sinks(session->numSubsessions());
  iterator.reset();
  for (unsigned index = 0; MediaSubsession* subsession = iterator.next(); ++index) {
    if (subsession->readSource() == nullptr) continue;
    sinks[index] = AttachVideoSink(*env, *subsession, context);
    if (sinks[index].sink == nullptr) {
      sinks[index].sink = AttachAudioSink(*env, *subsession, context);
    }
  }
  context.rtspClient.store(client);

  // Running: the keep-alive arrives through an event trigger and is sent from inside the loop.
  const EventTriggerId keep_alive = scheduler->createEventTrigger(SendKeepAlive);
  PublishKeepAlive(context, scheduler, keep_alive);
  scheduler->doEventLoop(&context.stopFlag);
  // Gone before the teardown's requests, which run the loop, and before the client.
  session_keep_alive.reset();
  PublishKeepAlive(context, nullptr, 0);
  scheduler->deleteEventTrigger(keep_alive);
  set_state(kSessionLoopLeft);

  // Teardown: every subsession's sink and framer, one TEARDOWN for the whole session.
  bool teardown_sent = false;
  iterator.reset();
  for (unsigned index = 0; MediaSubsession* subsession = iterator.next(); ++index) {
    DetachMediaSink(*subsession, sinks[index], context);
    if (!teardown_sent && subsession->sessionId()[0] != '\0') {
      teardown_sent = client->teardownMediaSubsession(*subsession);
    }
  }
  Medium::close(session);
  Medium::close(client);
  set_state(kSessionClosed);

  if (!env->reclaim()) std::fprintf(stderr, "session: media still alive at the end\n");
  set_state(kSessionEnvironmentReleased);
  delete scheduler;
  set_state(kSessionSchedulerDeleted);
  set_state(kSessionFinished);
}

SessionThreadHandle::~SessionThreadHandle() {
  if (thread_.joinable() && context_ != nullptr) context_->stopFlag.store(1);
  Join();
}

bool SessionThreadHandle::Start(ConnectionContext& context) {
  Join();
  context_ = &context;
  // NOTE: std::thread reports a system that cannot start a thread by throwing; it is caught
  // here so the control sees a plain failure.
  try {
    thread_ = std::thread(RtspSessionThread, &context, nullptr);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "session: no thread: %s\n", error.what());
    return false;
  }
  return true;
}

void SessionThreadHandle::Join() {
  if (thread_.joinable()) thread_.join();
}
