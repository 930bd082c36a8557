// Deferral helpers: callbacks on a later turn of a run loop, on the main
// thread or on another thread. Every asynchronous completion of the core layer
// goes through performAfterDelay(0, KRRunLoopCommonModes(), ...), so it is never
// called from inside the operation that started it.
//
// Modes are kept by name for the callers' sake; Qt has one event loop, so a
// queued call runs in every mode (see KRScheduler).
//
// There is no cancellation: bind the callback to its owner with KR::whileAlive.
#pragma once

#include <QStringList>
#include <functional>

class QThread;

using KRBlock = std::function<void()>;

extern const QString KRRunLoopCommonMode;       // "kCFRunLoopCommonModes"
extern const QString KRDefaultRunLoopMode;      // "kCFRunLoopDefaultMode"
extern const QString KRModalPanelRunLoopMode;   // "NSModalPanelRunLoopMode"
extern const QString KREventTrackingRunLoopMode; // "NSEventTrackingRunLoopMode"

// The three modes of every deferred delivery: common, modal panel, tracking.
QStringList KRRunLoopCommonModes();

// NSObject(KR): on the calling thread's loop after delay seconds.
void performAfterDelay(double delay, KRBlock block);
void performAfterDelay(double delay, const QStringList &modes, KRBlock block);

// NSThread(KR), class operations.
void detachNewThreadWithThreadBlock(KRBlock block);
void performBlockInBackground(KRBlock block);
// Waiting forms block the caller until the block has run; called on the main
// thread itself they run the block inline (waiting on oneself would hang).
void performBlockOnMainThread(KRBlock block);
void performBlockOnMainThreadAsync(KRBlock block);
void performOnMainThreadInModes(const QStringList &modes, KRBlock block);
void performOnMainThreadInModesAsync(const QStringList &modes, KRBlock block);

// NSThread(KR), on a given thread with a running event loop.
void performBlock(QThread *thread, KRBlock block);
void performBlockAsync(QThread *thread, KRBlock block);
void performInModes(QThread *thread, const QStringList &modes, KRBlock block);
void performInModesAsync(QThread *thread, const QStringList &modes, KRBlock block);
