// Static server that answers the same request paths as the plug-in's resource
// provider: the page and pictures from webui/, JUCE's two frontend scripts
// straight from the JUCE tree. Anything else is a 404.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export const picturePaths = [
    '/img/paper1.jpg',
    '/img/snake_archiveplate_0068.png',
    '/img/snake_archiveplate_0070.png',
    '/img/snake_NA_0145.png',
    '/img/snake_fieldatlas_0145.png',
];

export function juceTreeFromEnvironment() {
    const dir = process.env.VARDELLE_JUCE_DIR;
    if (!dir)
        throw new Error('VARDELLE_JUCE_DIR is not set: set it to the root of the JUCE 8 source tree '
                        + '(the path that scripts/setup prints last) before running the web page tests.');
    return dir;
}

function routeTable(juceDir) {
    const webui = path.join(repoRoot, 'webui');
    const juceScripts = path.join(juceDir, 'modules', 'juce_gui_extra', 'native', 'javascript');
    const page = { file: path.join(webui, 'index.html'), mimeType: 'text/html' };
    const routes = new Map([
        ['/', page],
        ['/index.html', page],
        ['/js/juce/index.js', { file: path.join(juceScripts, 'index.js'), mimeType: 'text/javascript' }],
        ['/js/juce/check_native_interop.js',
         { file: path.join(juceScripts, 'check_native_interop.js'), mimeType: 'text/javascript' }],
    ]);
    for (const requestPath of picturePaths)
        routes.set(requestPath, {
            file: path.join(webui, requestPath.slice(1)),
            mimeType: requestPath.endsWith('.jpg') ? 'image/jpeg' : 'image/png',
            picture: true,
        });
    return routes;
}

// pictures: false answers every picture path with a 404, as if no picture had been built in.
export async function startServer({ juceDir = juceTreeFromEnvironment(), pictures = true } = {}) {
    const routes = routeTable(juceDir);
    for (const script of ['/js/juce/index.js', '/js/juce/check_native_interop.js']) {
        try {
            await fs.access(routes.get(script).file);
        } catch {
            throw new Error(`JUCE frontend script not found at ${routes.get(script).file}; `
                            + 'check that VARDELLE_JUCE_DIR names the root of the JUCE tree.');
        }
    }

    const requests = [];
    const server = http.createServer(async (request, response) => {
        // The provider compares the raw path exactly: no decoding, no query stripping.
        requests.push(request.url);
        const route = routes.get(request.url);
        let body = null;
        if (route && (pictures || !route.picture)) {
            try {
                body = await fs.readFile(route.file);
            } catch {
                body = null;
            }
        }
        if (body === null) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, 'OK', { 'Content-Type': route.mimeType });
        response.end(body);
    });

    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
    });

    const { port } = server.address();
    return {
        origin: `http://127.0.0.1:${port}`,
        requests,
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(() => resolve());
        }),
    };
}
