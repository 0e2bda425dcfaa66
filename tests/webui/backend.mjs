// Fake native side of JUCE's web view bridge. It stands in for what the
// editor's web view injects before the page runs: window.__JUCE__ with
// postMessage and the initialisation data naming the relays. JUCE's own
// check_native_interop.js then builds window.__JUCE__.backend on top of it,
// and the tests answer through backend.emitByBackend exactly as the native
// side does.

export const sliderNames = ['INTENSITY', 'MODEL', 'QUALITY'];
export const toggleNames = ['AUTOGAIN'];

export const sliderEventId = (name) => `__juce__slider${name}`;
export const toggleEventId = (name) => `__juce__toggle${name}`;
export const eventIdOf = (name) => (toggleNames.includes(name) ? toggleEventId(name) : sliderEventId(name));

// What the parameter attachments announce for each relay. The ranges are the
// plug-in's parameters; floats arrive widened to double, as JUCE sends them.
export const parameterProperties = {
    INTENSITY: { start: 0, end: 100, skew: 1, name: 'Intensity', label: '%', numSteps: 1001,
                 interval: Math.fround(0.1), parameterIndex: 0 },
    MODEL: { start: 0, end: 3, skew: 1, name: 'Model', label: '', numSteps: 4, interval: 1, parameterIndex: 1 },
    QUALITY: { start: 0, end: 2, skew: 1, name: 'Quality', label: '', numSteps: 3, interval: 1, parameterIndex: 2 },
    AUTOGAIN: { name: 'Auto Gain', parameterIndex: 3 },
};

export const defaultValues = { INTENSITY: 50, MODEL: 0, QUALITY: 1, AUTOGAIN: false };

function injectedBridge({ sliders, toggles }) {
    window.__sentToNative = [];
    window.__JUCE__ = {
        postMessage(message) {
            window.__sentToNative.push(JSON.parse(message));
        },
        initialisationData: {
            __juce__platform: ['linux'],
            __juce__functions: [],
            __juce__registeredGlobalEventIds: [
                ...sliders.map((name) => `__juce__slider${name}`),
                ...toggles.map((name) => `__juce__toggle${name}`),
            ],
            __juce__sliders: sliders,
            __juce__toggles: toggles,
            __juce__comboBoxes: [],
        },
    };
}

export async function installFakeBackend(page) {
    await page.addInitScript(injectedBridge, { sliders: sliderNames, toggles: toggleNames });
}

// Every message the page has posted to the native side, oldest first.
export async function sentMessages(page) {
    return page.evaluate(() => window.__sentToNative.slice());
}

export async function clearSent(page) {
    await page.evaluate(() => { window.__sentToNative.length = 0; });
}

// The payloads the page sent on one relay.
export async function sentOn(page, name) {
    const id = eventIdOf(name);
    return (await sentMessages(page)).filter((m) => m.eventId === id).map((m) => m.payload);
}

// Delivers one native event, serialised the way the web view passes it.
export async function deliver(page, eventId, payload) {
    await page.evaluate(([id, json]) => window.__JUCE__.backend.emitByBackend(id, json),
                        [eventId, JSON.stringify(payload)]);
}

// A parameter change as the attachment reports it (host automation or an echo).
export async function hostSets(page, name, value) {
    await deliver(page, eventIdOf(name), { eventType: 'valueChanged', value });
}

// The attachments' answers to the page's initial update requests.
export async function answerInitialUpdates(page, values = defaultValues) {
    for (const name of [...sliderNames, ...toggleNames]) {
        await deliver(page, eventIdOf(name), { eventType: 'propertiesChanged', ...parameterProperties[name] });
        await hostSets(page, name, values[name]);
    }
}
