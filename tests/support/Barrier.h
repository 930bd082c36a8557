// Barriers: proof that a daemon has read everything a client sent it so far.
// A request goes out behind whatever the client has sent; the daemon reads
// in order, so once it has taken the request, nothing sent before it is
// still on the way. A check that something was NOT sent is made after a
// barrier, never after a number of turns of the loop:
//
//   page->cancelButtonPressed();
//   ASSERT_TRUE(KRTest::configDBarrier(*client, *configd));
//   EXPECT_TRUE(configd->records(Request::SET_CONFIG_REQUEST).isEmpty());
//
// A barrier is two round trips: the first answer comes behind everything the
// daemon sent before it, so the client has taken that in (and sent what it
// sends in reply) before the second request goes out. The barrier's requests
// stay in the daemon's records (certificate requests); check the requests of
// the tags a test is about.
#pragma once

class KRConfigD;
class KRFakeAgent;
class KRFakeConfigD;
class KRFakeFileCheck;
class KRVelkaAgentConnection;

namespace KRTest {

// Asks the configuration daemon for its certificate over the client's
// channel, twice, each time running the loop until the daemon has taken the
// request and the client has its answer, for at most timeoutMs in all. False
// when that does not happen (no channel, no daemon). Not for tests of the
// certificate itself: a request takes the place of one pending.
bool configDBarrier(KRConfigD &client, KRFakeConfigD &daemon, int timeoutMs = 10000);
// One request, awaited only until the daemon has taken it: for a daemon that
// holds its answers back (a delay fault).
bool configDReadBarrier(KRConfigD &client, KRFakeConfigD &daemon, int timeoutMs = 10000);

// Asks the agent for its version over the client's connection and runs the
// loop until the agent has taken the request and the client has the answer,
// for at most timeoutMs. Not while the client is cut off from the agent: the
// request would connect it again.
bool agentBarrier(KRVelkaAgentConnection &client, KRFakeAgent &agent, int timeoutMs = 10000);

// Where no request of the client fits (the file checker's client has none
// that is answered without effect, a test drives the channel itself), this
// barrier reads the wire instead: it runs the loop until the work queued for
// a later turn has run (twice: what that work queues runs too), then until
// the daemon has read and handled every byte its clients sent. A client
// hands its packets to the system in the call that sends them, so nothing
// sent before is still on the way. False on a time-out.
bool wireBarrier(KRFakeFileCheck &daemon, int timeoutMs = 10000);
bool wireBarrier(KRFakeConfigD &daemon, int timeoutMs = 10000);

} // namespace KRTest
